#include "os/ProcessSnapshot.h"

#include "os/posix/ProcFs.h"
#include "os/posix/ProcText.h"

// Linux reads /proc. A process's name is the last component of its executable's path; a program
// that Wine or Proton runs is named by its own first argument, so that Windows games on a Linux
// PC are seen by their own names.
namespace os {

namespace {

std::string ProcessName(int procDir, uint32_t pid) {
    std::string name = procfs::ExeNameOf(procDir, pid);
    if (IsWineLoader(name)) {
        std::string program = WineProgramName(
            procfs::ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline", 4096));
        if (!program.empty()) {
            return program;
        }
    }
    return name;
}

}  // namespace

bool ProcessSnapshot::Take() {
    m_count = 0;
    bool ok = procfs::ForEachPid([this](uint32_t pid, int procDir) {
        std::string name = ProcessName(procDir, pid);
        if (name.empty()) {
            return;  // gone since the folder was listed
        }
        if (m_count == m_processes.size()) {
            m_processes.emplace_back();
        }
        SnapshotProcess& p = m_processes[m_count++];
        p.pid = pid;
        p.hasName = true;
        p.name.assign(name);
    });
    if (!ok) {
        m_count = 0;
    }
    return ok;
}

void ProcessSnapshot::Release() {
    m_processes.clear();
    m_processes.shrink_to_fit();
    m_count = 0;
}

}  // namespace os
