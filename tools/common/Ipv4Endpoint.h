#pragma once

#include <cstdint>
#include <string>

// An IPv4 address and UDP port, both in host byte order.
struct Ipv4Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;

    bool operator==(const Ipv4Endpoint&) const = default;
};

std::string AddressText(uint32_t address);
// "10.77.0.1:18811"
std::string EndpointText(const Ipv4Endpoint& endpoint);

// A dotted-quad address only: the tools never look a name up, so nothing they send can depend on
// a resolver. Errors are ToolErrors naming `option`.
uint32_t ParseIpv4Address(const std::string& option, const std::string& text);
// "ADDR:PORT" with a port from 1 to 65535.
Ipv4Endpoint ParseIpv4Endpoint(const std::string& option, const std::string& text);
