#include "os/ProcessList.h"

#include "os/posix/ProcFs.h"
#include "os/posix/ProcText.h"

namespace os {

bool ListProcesses(std::vector<ProcessEntry>& out) {
    out.clear();
    return procfs::ForEachPid([&out](uint32_t pid, int procDir) {
        std::string name = procfs::ExeNameOf(procDir, pid);
        // An ended process has an empty name and is left out.
        if (!name.empty()) {
            out.push_back({pid, std::move(name)});
        }
    });
}

std::string ProcessExePath(uint32_t pid) {
    // The kernel appends " (deleted)" to the link once the executable is unlinked.
    return std::string(
        WithoutDeletedMark(procfs::ReadLink("/proc/" + std::to_string(pid) + "/exe")));
}

}  // namespace os
