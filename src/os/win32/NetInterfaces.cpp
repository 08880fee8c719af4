/*
 * Lists the address and mask of each entry in the system's IPv4 table, unfiltered, so loopback is
 * included.
 */
#include "os/NetInterfaces.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <vector>

namespace os {

std::vector<Ipv4Subnet> LocalIpv4Subnets() {
    std::vector<Ipv4Subnet> subnets;
    ULONG size = 0;
    // The first call only asks for the size. If the table outgrows it before the second call, the
    // result is empty.
    if (GetIpAddrTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER || size == 0) {
        return subnets;
    }
    std::vector<unsigned char> buffer(size);
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
    if (GetIpAddrTable(table, &size, FALSE) != NO_ERROR) {
        return subnets;
    }
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        subnets.push_back({table->table[i].dwAddr, table->table[i].dwMask});
    }
    return subnets;
}

}  // namespace os
