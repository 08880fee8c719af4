#include "net/SourceFilter.h"

#include <bit>

bool InSubnets(uint32_t addr, const std::vector<os::Ipv4Subnet>& subnets) {
    for (const os::Ipv4Subnet& s : subnets) {
        if ((addr & s.mask) == (s.addr & s.mask)) {
            return true;
        }
    }
    return false;
}

bool IsNotAHost(uint32_t addr, const std::vector<os::Ipv4Subnet>& subnets) {
    if (addr == 0 || addr == 0xFFFFFFFFu) {
        return true;
    }
    // Masks and addresses are in network byte order; the bitwise forms below do not mind it.
    for (const os::Ipv4Subnet& s : subnets) {
        uint32_t hostBits = ~s.mask;
        if (std::popcount(hostBits) < 2) {
            continue;
        }
        uint32_t network = s.addr & s.mask;
        if (addr == network || addr == (network | hostBits)) {
            return true;
        }
    }
    return false;
}
