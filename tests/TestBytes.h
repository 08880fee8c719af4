#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BasePlatform/PacketHead.h"

// "00 00 00 0F" -> {0x00, 0x00, 0x00, 0x0F}. Spaces are ignored.
inline std::vector<uint8_t> Hex(std::string_view text) {
    std::vector<uint8_t> out;
    int nibbles = 0;
    uint8_t value = 0;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            continue;
        }
        value = static_cast<uint8_t>((value << 4) | v);
        if (++nibbles == 2) {
            out.push_back(value);
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline std::vector<uint8_t> Encoded(const CPacketHead& packet) {
    std::vector<uint8_t> out;
    EncodePacket(packet, out);
    return out;
}

// Fails the Nth allocation of the program's allocation routines from now on (1 = the next; 0
// fails none), and watches the sizes asked for. One scope at a time.
class AllocFailureScope {
public:
    explicit AllocFailureScope(int nth);
    ~AllocFailureScope();
    // Whether the Nth allocation was reached, and so failed.
    bool Injected() const;
    // Allocations asked for since the scope began, and the largest byte size among them.
    int Requests() const;
    uint64_t LargestRequest() const;
    AllocFailureScope(const AllocFailureScope&) = delete;
    AllocFailureScope& operator=(const AllocFailureScope&) = delete;
};
