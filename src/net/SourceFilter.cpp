#include "net/SourceFilter.h"

bool InSubnets(uint32_t addr, const std::vector<os::Ipv4Subnet>& subnets) {
    for (const os::Ipv4Subnet& s : subnets) {
        if ((addr & s.mask) == (s.addr & s.mask)) {
            return true;
        }
    }
    return false;
}
