#pragma once

#include <cstdio>
#include <cstdlib>

// A property of the code under test that an input broke: libFuzzer records the input as a crash.
inline void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}
