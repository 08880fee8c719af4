#include <optional>
#include <string>

#include "BasePlatform/Trace.h"
#include "client/ClientData.h"
#include "client/ClientDiscovery.h"
#include "client/LabelMap.h"
#include "client/PackageCatalog.h"
#include "detect/DetectorPorts.h"
#include "os/Clock.h"
#include "os/Launch.h"
#include "os/TestSetting.h"

namespace {

class CSystemSnapshot : public IProcessSnapshotSource {
public:
    bool Take() override { return m_snapshot.Take(); }
    std::span<const os::SnapshotProcess> Processes() const override {
        return m_snapshot.Processes();
    }
    void Release() override { m_snapshot.Release(); }

private:
    os::ProcessSnapshot m_snapshot;
};

class CSystemLauncher : public IClientLauncher {
public:
    bool Launch(const CString& exePath, const CString& commandLine,
                const std::vector<CString>& args) override {
        return os::LaunchDetached(exePath, commandLine, args);
    }
};

// A benchmark's shorter query cycle, from 1 s to an hour; anything else keeps `hour`.
uint32_t TestRequeryIntervalMs(uint32_t hour) {
    std::optional<uint32_t> ms = os::TestSettingMs("ORVANE_TEST_REQUERY_MS", 1000, hour);
    if (!ms) {
        return hour;
    }
    ORVANE_TRACE("query cycle every %lu ms (ORVANE_TEST_REQUERY_MS)",
                 static_cast<unsigned long>(*ms));
    return *ms;
}

// The unload stress test's shorter scan period, from 50 ms to the production period.
uint32_t TestScanPeriodMs(uint32_t period) {
    std::optional<uint32_t> ms = os::TestSettingMs("ORVANE_TEST_SCAN_MS", 50, period);
    if (!ms) {
        return period;
    }
    ORVANE_TRACE("scan every %u ms (ORVANE_TEST_SCAN_MS)", *ms);
    return *ms;
}

}  // namespace

bool CSystemClientData::Load() {
    // The process is looked up again at each load, so a retry also finds a client that was started
    // in the meantime.
    m_strClientPath = FindProcessExePath(kClientExeName, m_processes);
    return LoadClientData(m_strClientPath);
}

int32_t CSystemClientData::MajorVersion() const {
    return g_nClientMajorVersion;
}

bool CSystemClientData::GetPackageInfo(CPackageInfo& info) const {
    return g_PackageCatalog.GetPackageInfo(info);
}

bool CSystemClientData::LabelName(int32_t labelId, CString& name) const {
    // Looked up with find, as operator[] would add an empty name for an unknown id.
    auto label = g_mapLabelName.find(labelId);
    if (label == g_mapLabelName.end()) {
        return false;
    }
    name = label->second;
    return true;
}

IProcessSnapshotSource& SystemProcessSnapshot() {
    static CSystemSnapshot snapshot;
    return snapshot;
}

IClientLauncher& SystemClientLauncher() {
    static CSystemLauncher launcher;
    return launcher;
}

CSystemClientData& SystemClientData() {
    static CSystemClientData client;
    return client;
}

DetectorPorts SystemDetectorPorts() {
    DetectorPorts ports{};
    ports.timers = &os::SystemTimerService();
    ports.tickCount = os::TickCount;
    ports.processes = &SystemProcessSnapshot();
    ports.launcher = &SystemClientLauncher();
    ports.client = &SystemClientData();
    // About half a minute in all: long enough for a program that holds a file while it writes
    // it, short enough that a client that is not there is soon given up.
    ports.loadRetryMs = {1000, 2000, 4000, 8000, 16000};
    ports.requeryIntervalMs = TestRequeryIntervalMs(ports.requeryIntervalMs);
    ports.scanPeriodMs = TestScanPeriodMs(ports.scanPeriodMs);
    return ports;
}
