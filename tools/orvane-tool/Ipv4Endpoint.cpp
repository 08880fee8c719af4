#include "Ipv4Endpoint.h"

#include <arpa/inet.h>

#include "OptionValues.h"
#include "ToolError.h"

std::string AddressText(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string EndpointText(const Ipv4Endpoint& endpoint) {
    return AddressText(endpoint.address) + ":" + std::to_string(endpoint.port);
}

uint32_t ParseIpv4Address(const std::string& option, const std::string& text) {
    in_addr parsed{};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
        throw ToolError(option + ": expected a dotted-quad IPv4 address such as 10.77.0.1, not '" +
                        text + "'");
    }
    return ntohl(parsed.s_addr);
}

Ipv4Endpoint ParseIpv4Endpoint(const std::string& option, const std::string& text) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        throw ToolError(option + ": expected ADDR:PORT, not '" + text + "'");
    }
    Ipv4Endpoint endpoint;
    endpoint.address = ParseIpv4Address(option, text.substr(0, colon));
    // The limit of 65535 makes the cast lossless. ParseUnsigned accepts 0, hence the separate
    // check below.
    endpoint.port = static_cast<uint16_t>(ParseUnsigned(option, text.substr(colon + 1), 65535));
    if (endpoint.port == 0) {
        throw ToolError(option + ": port 0 cannot be sent to");
    }
    return endpoint;
}
