#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/Stamp.h"

// The BarId of a datagram that is an update request as agents send it: exactly 32 bytes, command
// 15, head length 32. Anything else gives nothing. `held`, when given, receives the stamp the
// asker holds.
std::optional<uint32_t> UpdateRequestBarId(const std::vector<uint8_t>& datagram,
                                           Stamp* held = nullptr);
