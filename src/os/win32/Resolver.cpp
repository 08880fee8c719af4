#include "os/Resolver.h"

#include <winsock2.h>

#include <cstring>

// Needs ws2_32.
namespace os {

bool StartSocketLibrary() {
    WSADATA data;
    return WSAStartup(0x0202, &data) == 0;
}

void EndSocketLibrary() {
    WSACleanup();
}

void AbandonNameLookups() {}

void AllowNameLookups() {}

bool HostResolves(const std::string& host) {
    return gethostbyname(host.c_str()) != nullptr;
}

bool FirstHostAddress(const std::string& host, uint32_t& address) {
    const hostent* entry = gethostbyname(host.c_str());
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
        entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
        return false;
    }
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return true;
}

uint32_t DottedQuadAddress(const std::string& text) {
    return inet_addr(text.c_str());
}

}  // namespace os
