#pragma once

// Marks a module-wide object whose constructor runs code. Such objects are built before the
// module's entry runs (and torn down after its exit): on Linux the entry is a constructor of the
// shared object, which would otherwise run in link order among them; a Windows DLL's entry runs
// after all of them anyway.
#if defined(__GNUC__)
#define ORVANE_MODULE_GLOBAL __attribute__((init_priority(1000)))
#else
#define ORVANE_MODULE_GLOBAL
#endif
