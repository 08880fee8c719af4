#pragma once

#include <cstdint>
#include <string>

// The platform's IPv4 name service. Addresses are in network byte order.
namespace os {

// Starts the socket library for one use (Windows: WinSock 2.2); every start that succeeded is
// matched by one EndSocketLibrary. Linux needs no start.
bool StartSocketLibrary();
void EndSocketLibrary();

// Blocking look-ups of a host name. A dotted quad passes without asking the name service.
// Whether the look-up gives a host entry.
bool HostResolves(const std::string& host);
// The first IPv4 address of the host's entry; false when there is none.
bool FirstHostAddress(const std::string& host, uint32_t& address);

// The module's stop: look-ups under way and to come give up at once (false), so that no stop
// waits for a name server; AllowNameLookups, at the next start, ends that. On Linux the look-up
// runs on a thread of its own that is left to end by itself (it touches nothing of the caller);
// on Windows a look-up is waited for (the stop runs on a thread of the core and the end of the
// process ends it), so both do nothing there.
void AbandonNameLookups();
void AllowNameLookups();

// The address a dotted-quad text stands for (as inet_addr reads it: "a.b.c.d", also "a", "a.b"
// and "a.b.c", parts in decimal, octal or hex), or 0xFFFFFFFF. Never asks the name service.
uint32_t DottedQuadAddress(const std::string& text);

}  // namespace os
