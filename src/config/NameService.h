#pragma once

#include <cstdint>

#include "BasePlatform/MbString.h"

// What the report-server choice needs of the name service: the system's, or a fake in tests.
// Addresses are IPv4 in network byte order.
class INameService {
public:
    virtual ~INameService() = default;
    // Starts the socket library for one use; each start that succeeded is ended once.
    virtual bool Startup() = 0;
    virtual void Cleanup() = 0;
    // A blocking look-up: whether `host` resolves; a dotted quad does without the name service.
    virtual bool HostResolves(const CString& host) = 0;
    // The address of a dotted-quad text, or 0xFFFFFFFF; never a look-up.
    virtual uint32_t InetAddr(const CString& text) = 0;
    // The first address of `host`; false when it does not resolve.
    virtual bool FirstHostAddr(const CString& host, uint32_t& addr) = 0;
};

INameService& SystemNameService();
