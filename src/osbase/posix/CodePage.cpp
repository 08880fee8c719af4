#include "osbase/CodePage.h"

#include "osbase/CodePageName.h"
#include "osbase/Environment.h"

// Linux has no ANSI code page: ORVANE_CODEPAGE names it (936, or 65001 for UTF-8); without it the
// codeset of the locale in the environment decides (LC_ALL, then LC_CTYPE, then LANG). The
// process's own locale is left alone: this runs inside someone else's process.
namespace os {

namespace {

CodePageId SystemCodePage() {
    if (auto setting = GetEnv("ORVANE_CODEPAGE")) {
        return CodePageFromSetting(*setting);
    }
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        auto value = GetEnv(name);
        if (value && !value->empty()) {
            return CodePageFromLocaleName(*value);
        }
    }
    return CodePageId::kSingleByte;
}

}  // namespace

bool IsAnsiLeadByte(unsigned char byte) {
    static const bool dbcs = SystemCodePage() == CodePageId::k936;
    return dbcs && byte >= 0x81 && byte <= 0xFE;
}

}  // namespace os
