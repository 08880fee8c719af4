#pragma once

#include <cstdint>
#include <vector>

#include "os/NetInterfaces.h"

// Whether `addr` (network byte order) lies in one of `subnets`.
bool InSubnets(uint32_t addr, const std::vector<os::Ipv4Subnet>& subnets);

// Whether `addr` can be no single host's source: the limited broadcast, 0.0.0.0, or the network
// or broadcast address of one of `subnets` (those of /31 and /32 have none).
bool IsNotAHost(uint32_t addr, const std::vector<os::Ipv4Subnet>& subnets);
