/*
 * Forwards each call of the name-service interface to the matching socket function of the os
 * layer, through one object without state of its own that is built when it is first asked for.
 */
#include "config/NameService.h"

#include "os/Resolver.h"

namespace {

class CSystemNameService : public INameService {
public:
    bool Startup() override { return os::StartSocketLibrary(); }
    void Cleanup() override { os::EndSocketLibrary(); }
    bool HostResolves(const CString& host) override { return os::HostResolves(host); }
    uint32_t InetAddr(const CString& text) override { return os::DottedQuadAddress(text); }
    bool FirstHostAddr(const CString& host, uint32_t& addr) override {
        return os::FirstHostAddress(host, addr);
    }
};

}  // namespace

INameService& SystemNameService() {
    static CSystemNameService service;
    return service;
}
