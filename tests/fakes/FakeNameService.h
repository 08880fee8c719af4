#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "config/NameService.h"

// A name service whose hosts the test chooses; it records every look-up and every start and end
// of the socket library.
class FakeNameService : public INameService {
public:
    std::map<CString, std::vector<uint32_t>> hosts;  // host to its addresses, first first
    int failingStart = 0;  // the n-th start (counted from 1) fails; 0: none does
    int starts = 0;
    int cleanups = 0;
    std::vector<CString> lookups;      // hosts asked by HostResolves
    std::vector<CString> addrLookups;  // hosts asked by FirstHostAddr

    // a.b.c.d in network byte order.
    static uint32_t Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        const uint8_t bytes[4] = {a, b, c, d};
        uint32_t addr;
        std::memcpy(&addr, bytes, sizeof addr);
        return addr;
    }

    bool Startup() override { return ++starts != failingStart; }
    void Cleanup() override { ++cleanups; }

    bool HostResolves(const CString& host) override {
        lookups.push_back(host);
        return InetAddr(host) != 0xFFFFFFFF || hosts.count(host) != 0;
    }

    // Four decimal parts only: enough for the tests' texts.
    uint32_t InetAddr(const CString& text) override {
        unsigned a, b, c, d;
        char rest;
        if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &rest) != 4 || a > 255 ||
            b > 255 || c > 255 || d > 255) {
            return 0xFFFFFFFF;
        }
        return Addr(static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                    static_cast<uint8_t>(d));
    }

    bool FirstHostAddr(const CString& host, uint32_t& addr) override {
        addrLookups.push_back(host);
        uint32_t quad = InetAddr(host);
        if (quad != 0xFFFFFFFF) {
            addr = quad;
            return true;
        }
        auto it = hosts.find(host);
        if (it == hosts.end() || it->second.empty()) {
            return false;
        }
        addr = it->second.front();
        return true;
    }
};
