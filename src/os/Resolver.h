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

// The address a dotted-quad text stands for (as inet_addr reads it: "a.b.c.d", also "a", "a.b"
// and "a.b.c", parts in decimal, octal or hex), or 0xFFFFFFFF. Never asks the name service.
uint32_t DottedQuadAddress(const std::string& text);

}  // namespace os
