#include "osbase/CodePage.h"

#include <windows.h>

namespace os {

bool IsAnsiLeadByte(unsigned char byte) {
    return IsDBCSLeadByteEx(CP_ACP, byte);
}

}  // namespace os
