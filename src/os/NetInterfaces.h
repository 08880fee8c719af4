#pragma once

#include <cstdint>
#include <vector>

namespace os {

// One IPv4 subnet the PC is on: its address and mask, in network byte order.
struct Ipv4Subnet {
    uint32_t addr = 0;
    uint32_t mask = 0;
};

// The subnets of the PC's IPv4 interfaces that are up (loopback included).
std::vector<Ipv4Subnet> LocalIpv4Subnets();

}  // namespace os
