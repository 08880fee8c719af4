#include "client/ProcessSource.h"

namespace {

class CSystemProcessSource : public IProcessSource {
public:
    bool List(std::vector<os::ProcessEntry>& out) override { return os::ListProcesses(out); }
    std::string ExePath(uint32_t pid) override { return os::ProcessExePath(pid); }
};

}  // namespace

IProcessSource& SystemProcessSource() {
    static CSystemProcessSource source;
    return source;
}
