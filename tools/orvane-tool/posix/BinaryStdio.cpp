#include "orvane-tool/BinaryStdio.h"

void UseBinaryStdio() {}
