#pragma once

// What orvane-host reads of its own process: the clock and its entries under /proc/self.
// The monotonic clock, in milliseconds.
long long NowMs();
// The entries of `folder` (its own "." and ".." not counted); -1 when it cannot be read.
int CountEntries(const char* folder);
// The threads of this process whose name is `name`.
int CountThreadsNamed(const char* name);
// The open descriptors that are sockets.
int CountSockets();
