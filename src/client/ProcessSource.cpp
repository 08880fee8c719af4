/*
 * Answers process queries by forwarding them to the os functions; the class has no state of its
 * own, so one shared object serves every caller.
 */
#include "client/ProcessSource.h"

#include "os/ProcessOwner.h"

namespace {

class CSystemProcessSource : public IProcessSource {
public:
    bool List(std::vector<os::ProcessEntry>& out) override { return os::ListProcesses(out); }
    std::string ExePath(uint32_t pid) override { return os::ProcessExePath(pid); }
    bool IsOwn(uint32_t pid, std::string& why) override { return os::IsOwnProcess(pid, why); }
    bool InPrivateFolder(const std::string& path, std::string& why) override {
        return os::FolderIsPrivate(path, why);
    }
};

}  // namespace

IProcessSource& SystemProcessSource() {
    // Built on the first call; the reference handed out stays valid until the program's static
    // objects are destroyed.
    static CSystemProcessSource source;
    return source;
}
