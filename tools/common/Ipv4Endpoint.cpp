/*
 * Turns IPv4 addresses and ADDR:PORT pairs into text and back, with addresses held as host-order
 * integers. ParseIpv4Endpoint splits at the colon and hands the halves to ParseIpv4Address and
 * ParseUnsigned, so errors from either name the same option.
 */
#include "common/Ipv4Endpoint.h"

#include "common/OptionValues.h"
#include "common/ToolError.h"

std::string AddressText(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string EndpointText(const Ipv4Endpoint& endpoint) {
    return AddressText(endpoint.address) + ":" + std::to_string(endpoint.port);
}

namespace {

// Four decimal parts of 0 to 255, without signs, spaces or leading zeros (which some readers
// take for octal).
bool ParseDottedQuad(const std::string& text, uint32_t& address) {
    // Parts are shifted in from the left: after "10.77" it holds 10 << 8 | 77 = 2637. The output
    // is written only once the whole text has passed.
    uint32_t value = 0;
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
        size_t start = i;
        uint32_t number = 0;
        // Stopping after three digits keeps the number at 999 or less. A fourth digit then fails
        // as a missing dot or as text left at the end.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            number = number * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
        }
        size_t digits = i - start;
        // A lone "0" is a valid part, while "00" and "01" are not.
        if (digits == 0 || number > 255 || (digits > 1 && text[start] == '0')) {
            return false;
        }
        value = (value << 8) | number;
    }
    if (i != text.size()) {
        return false;
    }
    address = value;
    return true;
}

}  // namespace

uint32_t ParseIpv4Address(const std::string& option, const std::string& text) {
    uint32_t address = 0;
    if (!ParseDottedQuad(text, address)) {
        throw ToolError(option + ": expected a dotted-quad IPv4 address such as 10.77.0.1, not '" +
                        text + "'");
    }
    return address;
}

Ipv4Endpoint ParseIpv4Endpoint(const std::string& option, const std::string& text) {
    // Splitting at the last colon leaves any earlier one in the address half, where the
    // dotted-quad check refuses it.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        throw ToolError(option + ": expected ADDR:PORT, not '" + text + "'");
    }
    Ipv4Endpoint endpoint;
    endpoint.address = ParseIpv4Address(option, text.substr(0, colon));
    // The limit of 65535 makes the narrowing lossless; zero passes it and is refused separately.
    endpoint.port = static_cast<uint16_t>(ParseUnsigned(option, text.substr(colon + 1), 65535));
    if (endpoint.port == 0) {
        throw ToolError(option + ": port 0 cannot be sent to");
    }
    return endpoint;
}
