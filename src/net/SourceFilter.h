#pragma once

#include <cstdint>
#include <vector>

#include "os/NetInterfaces.h"

// Whether `addr` (network byte order) lies in one of `subnets`.
bool InSubnets(uint32_t addr, const std::vector<os::Ipv4Subnet>& subnets);
