/*
 * Turns host names and dotted texts into IPv4 addresses in network byte order. The start and end
 * calls do nothing, since sockets need no library setup here.
 */
#include "os/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

// The C library's resolver, IPv4 only; it reads a numeric text itself, without asking anyone.
namespace os {

bool StartSocketLibrary() {
    return true;
}

void EndSocketLibrary() {}

bool FirstHostAddress(const std::string& host, uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
        return false;
    }
    // Only the first result is considered; its family and length are checked before it is copied
    // as a sockaddr_in.
    bool found = results->ai_family == AF_INET && results->ai_addr != nullptr &&
                 results->ai_addrlen >= sizeof(sockaddr_in);
    if (found) {
        sockaddr_in in;
        std::memcpy(&in, results->ai_addr, sizeof in);
        address = in.sin_addr.s_addr;
    }
    freeaddrinfo(results);
    return found;
}

bool HostResolves(const std::string& host) {
    uint32_t address = 0;
    return FirstHostAddress(host, address);
}

uint32_t DottedQuadAddress(const std::string& text) {
    return inet_addr(text.c_str());
}

}  // namespace os
