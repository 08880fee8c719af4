/*
 * Collects the address and netmask, both in network byte order, of each IPv4 interface address
 * that is up; the list is empty when the system call fails.
 */
#include "os/NetInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace os {

std::vector<Ipv4Subnet> LocalIpv4Subnets() {
    std::vector<Ipv4Subnet> subnets;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return subnets;
    }
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // An entry may carry no address, so the null tests must come before sa_family is read.
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr ||
            i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        subnets.push_back({reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr,
                           reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr});
    }
    freeifaddrs(list);
    return subnets;
}

}  // namespace os
