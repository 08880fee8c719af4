#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "BasePlatform/MbString.h"
#include "client/PackageInfo.h"
#include "client/ProcessSource.h"
#include "net/NetAgent.h"
#include "os/NamedEvent.h"
#include "os/ProcessSnapshot.h"
#include "os/TimerService.h"

// What the detector asks of the world, so that tests can put fakes in its place.
class IProcessSnapshotSource {
public:
    virtual ~IProcessSnapshotSource() = default;
    virtual bool Take() = 0;
    virtual std::span<const os::SnapshotProcess> Processes() const = 0;
    virtual void Release() = 0;
};

class IClientLauncher {
public:
    virtual ~IClientLauncher() = default;
    virtual bool Launch(const CString& exePath, const CString& commandLine,
                        const std::vector<CString>& args) = 0;
};

// The café client's data: found and loaded once at the start, then only read.
class IClientData {
public:
    virtual ~IClientData() = default;
    // Finds the running client and loads its folder's data: its version, the package catalog,
    // the label map.
    virtual bool Load() = 0;
    // The full path of the client's executable as the last Load found it, or empty.
    virtual CString ClientPath() const = 0;
    // 7 or 8 for a client of that major version, else 0.
    virtual int32_t MajorVersion() const = 0;
    // Copies the catalog's record of info.m_dwId into `info`; false, with `info` as it was, when
    // the catalog has none.
    virtual bool GetPackageInfo(CPackageInfo& info) const = 0;
    // The name of the label with this id; false when the label map has none.
    virtual bool LabelName(int32_t labelId, CString& name) const = 0;
};

// The client's data as the module keeps it: the client found among `processes` (one listing per
// load gives the folder, the version and the path the client is started by), its data loaded
// into the module's tables (g_nClientMajorVersion, g_PackageCatalog, g_mapLabelName) and read
// from there.
class CSystemClientData : public IClientData {
public:
    explicit CSystemClientData(IProcessSource& processes = SystemProcessSource())
        : m_processes(processes) {}
    bool Load() override;
    CString ClientPath() const override { return m_strClientPath; }
    int32_t MajorVersion() const override;
    bool GetPackageInfo(CPackageInfo& info) const override;
    bool LabelName(int32_t labelId, CString& name) const override;

private:
    IProcessSource& m_processes;
    CString m_strClientPath;
};

// A fake keeps its own state, in its object or in what its function captures.
struct DetectorPorts {
    os::ITimerService* timers = nullptr;
    std::function<uint32_t()> tickCount;
    IProcessSnapshotSource* processes = nullptr;
    IClientLauncher* launcher = nullptr;
    IClientData* client = nullptr;
    // The module's agent, or null when it cannot be had.
    std::function<INetAgent*()> agent;
    // The event the watch-list worker waits on for a rebuild: created under eventName at the
    // start, closed at the stop. The agent's signalRebuild signals the same event.
    os::NamedEvent* rebuildEvent = nullptr;
    std::string eventName;
    // The waits before the client's data is loaded again when it could not be (a data file may
    // be held by another program for a while); empty: no second try.
    std::vector<uint32_t> loadRetryMs;
    // The shortest time between two rebuilds of the watched table: wakes that come sooner are
    // merged into one rebuild when it has passed.
    uint32_t rebuildSpacingMs = 1000;
    // The time from one query cycle to the next: an hour. The café benchmarks shorten it
    // (ORVANE_TEST_REQUERY_MS) to see many cycles in minutes.
    uint32_t requeryIntervalMs = 3600000;
    // The scan timer's period: 5 s. The unload stress test shortens it (ORVANE_TEST_SCAN_MS).
    uint32_t scanPeriodMs = 5000;
};

// The real system: the platform's timers, clock, processes and launch, the café client's files.
// The agent and the rebuild event are the module's to wire.
DetectorPorts SystemDetectorPorts();
// The system's process snapshot and client launch alone, for tests that fake the rest.
IProcessSnapshotSource& SystemProcessSnapshot();
IClientLauncher& SystemClientLauncher();
// The café client's files as the system has them (each of these is built at its first use).
CSystemClientData& SystemClientData();
