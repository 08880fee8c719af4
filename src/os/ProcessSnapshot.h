#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace os {

// One process of a snapshot: its id and its executable's file name as text in the system's
// ANSI code page; `hasName` is false for a process the system gives no name (the idle process).
struct SnapshotProcess {
    uint32_t pid = 0;
    bool hasName = false;
    std::string name;
};

// The detector's snapshot of all processes. It is kept from one scan to the next and only
// grows, so that a steady-state scan allocates nothing new.
class ProcessSnapshot {
public:
    ProcessSnapshot() = default;
    ProcessSnapshot(const ProcessSnapshot&) = delete;
    ProcessSnapshot& operator=(const ProcessSnapshot&) = delete;
    ~ProcessSnapshot() { Release(); }

    // Takes a new snapshot; false when none could be had (the processes are then empty).
    bool Take();
    std::span<const SnapshotProcess> Processes() const { return {m_processes.data(), m_count}; }
    // The bytes kept for the system's answer (Windows), for diagnostics and tests.
    uint32_t BufferSize() const { return m_nSnapshotSize; }
    void Release();

private:
    std::vector<SnapshotProcess> m_processes;
    size_t m_count = 0;
    void* m_pSnapshot = nullptr;
    uint32_t m_nSnapshotSize = 0;
};

}  // namespace os
