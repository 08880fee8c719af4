#pragma once

#include <unistd.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "detect/DetectorPorts.h"

// Timers that fire only when the test says so.
class FakeTimerService : public os::ITimerService {
public:
    struct Timer {
        uint32_t period;
        os::TimerFn fn;
    };

    bool fail = false;  // as a platform without a timer device
    std::map<uint32_t, Timer> timers;
    std::vector<uint32_t> cancelled;

    uint32_t Every(uint32_t periodMs, os::TimerFn fn) override {
        if (fail) {
            // No real timer gets id 0, since ids start at 100, so 0 can stand for failure.
            return 0;
        }
        // Live and cancelled timers both count, so an id is not handed out twice: after 100 and
        // 101, cancelling 100 leaves one of each, and the next id is 102.
        uint32_t id = 100 + static_cast<uint32_t>(timers.size() + cancelled.size());
        timers[id] = {periodMs, std::move(fn)};
        return id;
    }
    void Cancel(uint32_t id) override {
        timers.erase(id);
        cancelled.push_back(id);
    }
    // Runs the callback on the calling thread, so its effects are there when this returns. An
    // unknown or cancelled id makes at() throw.
    void Fire(uint32_t id) { timers.at(id).fn(id); }
};

// A process list the test sets before each scan.
class FakeSnapshot : public IProcessSnapshotSource {
public:
    bool fail = false;
    std::vector<os::SnapshotProcess> processes;

    // Replaces the whole list. A null name becomes an entry whose flag is false and whose name is
    // empty, so a test can list a process without a name.
    void Set(std::initializer_list<std::pair<uint32_t, const char*>> list) {
        processes.clear();
        for (const auto& [pid, name] : list) {
            processes.push_back({pid, name != nullptr, name != nullptr ? name : ""});
        }
    }
    bool Take() override { return !fail; }
    std::span<const os::SnapshotProcess> Processes() const override {
        return fail ? std::span<const os::SnapshotProcess>() : processes;
    }
    void Release() override {}
};

class FakeLauncher : public IClientLauncher {
public:
    struct Start {
        std::string path;
        std::string commandLine;
        std::vector<std::string> args;
    };
    std::vector<Start> starts;
    // Runs inside each launch, as a slow process creation would.
    std::function<void()> duringLaunch;

    bool Launch(const CString& exePath, const CString& commandLine,
                const std::vector<CString>& args) override {
        starts.push_back({exePath, commandLine, args});
        if (duringLaunch) {
            duringLaunch();
        }
        return true;
    }
};

class FakeClientData : public IClientData {
public:
    bool loads = true;
    int busyLoads = 0;  // loads that fail first, as with a data file another program holds
    int attempts = 0;
    std::string path = "C:\\Lumora\\Lumora.exe";
    int32_t version = 8;
    std::map<uint32_t, CPackageInfo> catalog;
    std::map<int32_t, CString> labels = {{7, "Shooters"}};

    // Adding an id again overwrites its path and flag. The copy stops one byte short of the buffer
    // to leave room for the terminator, so a longer path is cut.
    void AddPackage(uint32_t id, const char* exePath, uint8_t flag = 0) {
        CPackageInfo& info = catalog[id];
        info.m_dwId = id;
        std::strncpy(info.m_szExePath, exePath, sizeof info.m_szExePath - 1);
        info.m_byFlag = flag;
    }

    bool Load() override {
        ++attempts;
        // The attempt is counted first: with busyLoads at 2, calls one and two fail and the third
        // succeeds, provided `loads` is true.
        return loads && attempts > busyLoads;
    }
    CString ClientPath() const override { return path; }
    int32_t MajorVersion() const override { return version; }
    // The id is read from `info` itself, which is then overwritten by the catalog entry; on a miss
    // it stays unchanged.
    bool GetPackageInfo(CPackageInfo& info) const override {
        auto it = catalog.find(info.m_dwId);
        if (it == catalog.end()) {
            return false;
        }
        info = it->second;
        return true;
    }
    bool LabelName(int32_t labelId, CString& name) const override {
        auto it = labels.find(labelId);
        if (it == labels.end()) {
            return false;
        }
        name = it->second;
        return true;
    }
};

class FakeAgent : public INetAgent {
public:
    bool initResult = true;
    std::atomic<uint32_t> minRunSeconds{300};
    std::atomic<int> inits{0};
    std::atomic<int> queries{0};
    std::atomic<int> rebuilds{0};
    std::vector<EffectMenuItem> menu;  // the list a rebuild reads

    // While held, a rebuild waits inside ReadEffectMenu.
    void Hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_cv.notify_all();
    }
    bool WaitForRebuilds(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // `n` is the total since the agent was made, not the number of further rebuilds. False
        // means ten seconds passed without reaching it.
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return rebuilds >= n; });
    }

    bool Init() override {
        ++inits;
        return initResult;
    }
    void QueryEffectMenu() override { ++queries; }
    void ReadEffectMenu(
        const std::function<void(const std::vector<EffectMenuItem>&)>& read) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Counted and announced before the wait below, so that a test can hold the agent and still
        // learn that a rebuild has begun.
        ++rebuilds;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return !m_held; });
        // `read` runs with m_mutex locked, so it must not call Hold, Release or WaitForRebuilds,
        // which would lock it again.
        read(menu);
    }
    uint32_t MinRunSeconds() const override { return minRunSeconds; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held = false;
};

// Every fake, wired into one set of ports. Each test gets its own event name.
struct FakeDetectorWorld {
    FakeTimerService timers;
    FakeSnapshot snapshot;
    FakeLauncher launcher;
    FakeClientData client;
    std::atomic<uint32_t> tick{0};
    FakeAgent theAgent;
    os::NamedEvent rebuildEvent;

    // A game to watch: its package in the catalog and a list item of its own for it.
    void Watch(const char* exePath, uint32_t package, uint32_t label, uint32_t classId) {
        client.AddPackage(package, exePath);
        EffectMenuItem item;
        item.m_dwEntryId = package;
        item.m_dwLabelId = label;
        item.m_dwClassId = classId;
        item.m_vecPkgId = {package};
        theAgent.menu.push_back(item);
    }

    DetectorPorts Ports() {
        static std::atomic<int> serial{0};
        DetectorPorts ports{};
        ports.timers = &timers;
        ports.tickCount = [this] { return tick.load(); };
        ports.processes = &snapshot;
        ports.launcher = &launcher;
        ports.client = &client;
        ports.agent = [this]() -> INetAgent* { return &theAgent; };
        ports.rebuildEvent = &rebuildEvent;
        ports.eventName =
            "orvane-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        return ports;
    }
};
