#include "orvane-tool/BinaryStdio.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

void UseBinaryStdio() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}
