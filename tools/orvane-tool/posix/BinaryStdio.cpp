/*
 * Empty because POSIX streams pass bytes unchanged, in text mode too.
 */
#include "BinaryStdio.h"

void UseBinaryStdio() {}
