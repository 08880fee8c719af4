#include <cstdio>

#include "os/UdpSocket.h"

namespace os {

std::string DottedAddress(uint32_t addr) {
    // Network byte order: the first byte in memory is the first part.
    const auto* b = reinterpret_cast<const uint8_t*>(&addr);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

}  // namespace os
