#include "detect/OrvaneDetect.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BasePlatform/Trace.h"

COrvaneDetect::COrvaneDetect(const DetectorPorts& ports) : m_ports(ports) {}

COrvaneDetect::~COrvaneDetect() {
    Stop();
}

bool COrvaneDetect::Start() {
    if (!LoadClient()) {
        return false;
    }
    m_strClientPath = m_ports.client->ClientPath();
    if (Stopping() || m_strClientPath.empty()) {
        return false;
    }
    {
        std::lock_guard<CCriticalSection> guard(m_lock);
        m_mapWatched.clear();
        m_mapRunning.clear();
    }
    os::NamedEvent& rebuild = *m_ports.rebuildEvent;
    if (!rebuild.IsOpen() && !rebuild.Create(m_ports.eventName)) {
        ORVANE_TRACE("cannot create the event %s", m_ports.eventName.c_str());
        return false;
    }
    if (!m_hWorkerThread.IsStarted() && !m_hWorkerThread.Start(WatchListThreadProc, this)) {
        ORVANE_TRACE("cannot start the watch-list worker");
    }
    if (Stopping() || TraversalSysProcess() == 0) {
        return false;
    }
    INetAgent* agent = m_ports.agent();
    if (Stopping() || agent == nullptr || !agent->Init()) {
        return false;
    }
    agent->QueryEffectMenu();
    if (Stopping()) {
        return false;
    }
    SetupTimers();
    return true;
}

bool COrvaneDetect::LoadClient() {
    if (Stopping()) {
        return false;
    }
    if (m_ports.client->Load()) {
        return true;
    }
    // With the waits 1000, 2000, 4000, 8000 and 16000 ms, Load is called up to six times over
    // about 31 s. A stop cuts the current wait short.
    for (uint32_t waitMs : m_ports.loadRetryMs) {
        ORVANE_TRACE("client data not loaded; trying again in %u ms", waitMs);
        if (!m_stopWait.SleepFor(waitMs) || Stopping()) {
            return false;
        }
        if (m_ports.client->Load()) {
            return true;
        }
    }
    return false;
}

void COrvaneDetect::SetupTimers() {
    // Taken before the timers exist, so that their thread sees it.
    m_dwLastRequeryTick = m_ports.tickCount();
    // All three share one callback, which tells them apart by id.
    auto onTimer = [this](uint32_t id) { OnTimer(id); };
    m_uScanTimer = m_ports.timers->Every(m_ports.scanPeriodMs, onTimer);
    m_uCountdownTimer = m_ports.timers->Every(kCountdownPeriodMs, onTimer);
    // A quarter of a shortened cycle: a timer that fires a moment early costs a quarter of it.
    m_uRequeryTimer =
        m_ports.timers->Every(std::min(kRequeryPeriodMs, m_ports.requeryIntervalMs / 4), onTimer);
    if (m_uScanTimer == 0) {
        ORVANE_TRACE("no scan timer: processes are not scanned");
    }
}

void COrvaneDetect::OnTimer(uint32_t id) {
    if (Stopping() || id == 0) {
        return;
    }
    if (id == m_uScanTimer) {
        TraversalSysProcess();
    } else if (id == m_uCountdownTimer) {
        std::lock_guard<CCriticalSection> guard(m_lock);
        for (auto& [name, entry] : m_mapRunning) {
            if (entry.m_dwCountdown > 0) {
                --entry.m_dwCountdown;
            }
        }
    } else if (id == m_uRequeryTimer) {
        uint32_t now = m_ports.tickCount();
        // Unsigned difference: right across the wrap of the tick count.
        if (now - m_dwLastRequeryTick >= m_ports.requeryIntervalMs) {
            if (INetAgent* agent = m_ports.agent()) {
                agent->QueryEffectMenu();
            }
            m_dwLastRequeryTick = now;
        }
    } else {
        ORVANE_TRACE("COrvaneDetect::OnTimer: unknown timer %u", id);
    }
}

void COrvaneDetect::WatchListThreadProc(void* param) {
    auto* detector = static_cast<COrvaneDetect*>(param);
    if (detector == nullptr) {
        return;
    }
    bool rebuilt = false;
    uint32_t lastTick = 0;
    for (;;) {
        detector->m_ports.rebuildEvent->Wait();
        if (detector->Stopping()) {
            return;
        }
        // Rebuilds are spaced: wakes that come sooner wait for the rest of the spacing and are
        // then served by one rebuild, however many there were.
        uint32_t spacing = detector->m_ports.rebuildSpacingMs;
        uint32_t since = detector->m_ports.tickCount() - lastTick;
        if (rebuilt && since < spacing && !detector->m_stopWait.SleepFor(spacing - since)) {
            return;
        }
        if (detector->Stopping()) {
            return;
        }
        std::lock_guard<CCriticalSection> guard(detector->m_lock);
        lastTick = detector->m_ports.tickCount();
        rebuilt = true;
        if (INetAgent* agent = detector->m_ports.agent()) {
            uint32_t count = 0;
            MissingPackageIds missing;
            // Under the agent's lock: the lock order is the detector's, the agent's, the
            // catalog's.
            agent->ReadEffectMenu([&](const std::vector<EffectMenuItem>& items) {
                count = BuildWatchList(items, *detector->m_ports.client, detector->m_mapWatched,
                                       &missing);
            });
            ORVANE_TRACE("watch list rebuilt: %u executables", count);
            TraceWatchedNames(detector->m_mapWatched);
            TraceMissingPackageIds(missing);
        }
    }
}

uint32_t COrvaneDetect::BuildWatchList(const std::vector<EffectMenuItem>& items,
                                       const IClientData& client, CWatchMap& watched,
                                       MissingPackageIds* missing) {
    watched.clear();
    for (const EffectMenuItem& item : items) {
        for (uint32_t id : item.m_vecPkgId) {
            CPackageInfo info;
            info.m_dwId = id;
            if (!client.GetPackageInfo(info)) {
                if (missing != nullptr) {
                    missing->Add(id);
                }
                continue;
            }
            if (info.m_byFlag == CPackageInfo::kFlagNotWatched) {
                continue;
            }
            const char* separator = MbsRChr(info.m_szExePath, '\\');
            CString name = separator != nullptr ? separator + 1 : info.m_szExePath;
            // The first item and id in list order keep a name.
            watched.emplace(name, WatchEntry{0, id, static_cast<int32_t>(item.m_dwLabelId),
                                             static_cast<int32_t>(item.m_dwClassId), 0});
        }
    }
    return static_cast<uint32_t>(watched.size());
}

// Matching and sweeping use the same snapshot, so a game added in this scan is also found running
// by the sweep. When no snapshot could be taken the sweep is skipped, or tracked games could be
// taken for ended.
int32_t COrvaneDetect::TraversalSysProcess() {
    if (!m_ports.processes->Take()) {
        ORVANE_TRACE("COrvaneDetect::TraversalSysProcess: no snapshot");
        return 0;
    }
    int32_t count = 0;
    for (const os::SnapshotProcess& process : m_ports.processes->Processes()) {
        if (!process.hasName) {
            continue;
        }
        ++count;
        if (MatchProcess(process.name.c_str(), process.pid)) {
            ORVANE_TRACE("tracking %s (process %u)", process.name.c_str(), process.pid);
        }
    }
    SweepExitedProcesses();
    return count;
}

bool COrvaneDetect::MatchProcess(const char* name, uint32_t processId) {
    if (name == nullptr || processId == 0) {
        return false;
    }
    std::lock_guard<CCriticalSection> guard(m_lock);
    auto watched = m_mapWatched.find(name);
    if (watched == m_mapWatched.end() || m_mapRunning.count(name) != 0) {
        return false;
    }
    INetAgent* agent = m_ports.agent();
    uint64_t minRunSeconds = agent != nullptr ? agent->MinRunSeconds() : 300;
    WatchEntry entry = watched->second;
    entry.m_dwProcessId = processId;
    // In 64 bits, so that a long minimum run time cannot wrap to a short one.
    entry.m_dwCountdown = static_cast<uint32_t>(minRunSeconds * 1000 / kCountdownPeriodMs);
    entry.m_dwStartTick = m_ports.tickCount();
    entry.m_dwMinRunSeconds = static_cast<uint32_t>(minRunSeconds);
    m_mapRunning.emplace(name, entry);
    return true;
}

bool COrvaneDetect::SweepExitedProcesses() {
    // The ended games leave the table under the lock; what they start is decided and launched
    // after it, so that no lock of the detector is held while a process is created.
    std::vector<std::pair<CString, WatchEntry>> ended;
    {
        std::lock_guard<CCriticalSection> guard(m_lock);
        if (m_mapRunning.empty()) {
            return false;
        }
        auto processes = m_ports.processes->Processes();
        for (auto it = m_mapRunning.begin(); it != m_mapRunning.end();) {
            bool running = std::any_of(processes.begin(), processes.end(), [&](const auto& p) {
                return p.pid == it->second.m_dwProcessId;
            });
            if (running) {
                ++it;
                continue;
            }
            ended.emplace_back(it->first, it->second);
            it = m_mapRunning.erase(it);
        }
    }
    uint32_t endTick = m_ports.tickCount();
    for (const auto& [name, entry] : ended) {
        ORVANE_TRACE("%s ended (countdown %u)", name.c_str(), entry.m_dwCountdown);
        TraceRunTime(name, entry, endTick);
        if (entry.m_dwCountdown != 0) {
            ORVANE_TRACE("no launch for %s: it ended %u s before its minimum run time",
                         name.c_str(), entry.m_dwCountdown * (kCountdownPeriodMs / 1000));
        } else if (int32_t version = m_ports.client->MajorVersion(); version == 7) {
            LaunchClientWithLabel(entry.m_nLabelId);
        } else if (version == 8) {
            LaunchClientWithClassId(entry.m_nClassId);
        } else {
            ORVANE_TRACE(
                "no launch for %s: the client's major version is %d; only 7 and 8 are "
                "started",
                name.c_str(), version);
        }
    }
    return true;
}

bool COrvaneDetect::LaunchClientWithLabel(int32_t labelId) {
    if (m_strClientPath.empty() || labelId == 0) {
        ORVANE_TRACE("no launch: %s", m_strClientPath.empty() ? "the client's path is not known"
                                                              : "the game has label id 0");
        return false;
    }
    CString label;
    if (!m_ports.client->LabelName(labelId, label)) {
        ORVANE_TRACE("no label %d", labelId);
        return false;
    }
    return Launch(label.c_str());
}

bool COrvaneDetect::LaunchClientWithClassId(int32_t classId) {
    if (m_strClientPath.empty() || classId == 0) {
        ORVANE_TRACE("no launch: %s", m_strClientPath.empty() ? "the client's path is not known"
                                                              : "the game has class number 0");
        return false;
    }
    return Launch(std::to_string(classId).c_str());
}

bool COrvaneDetect::Launch(const char* argument) {
    char commandLine[kCommandLineSize];
    // A path with a blank is quoted, or the client would take its parts for arguments. The
    // argument goes as it is: the client reads everything after -class as the label.
    bool quote = m_strClientPath.find_first_of(" \t") != CString::npos;
    int length =
        std::snprintf(commandLine, sizeof commandLine, quote ? "\"%s\" -class %s" : "%s -class %s",
                      m_strClientPath.c_str(), argument);
    // snprintf returns the length the whole line needs, without the terminating zero, so 259
    // characters still fit the buffer of 260 and a result of 260 or more means it was cut.
    if (length < 0 || static_cast<size_t>(length) >= sizeof commandLine) {
        // A line that does not fit is not cut: a cut argument would show the wrong page.
        ORVANE_TRACE("command line too long, client not started");
        return false;
    }
    ORVANE_TRACE("starting %s", commandLine);
    if (!m_ports.launcher->Launch(m_strClientPath, commandLine,
                                  {m_strClientPath, "-class", argument})) {
        ORVANE_TRACE("the client could not be started");
    }
    return true;
}

void COrvaneDetect::RequestStop() {
    // The flag is set before the waits are woken, so a thread that wakes and checks Stopping finds
    // it set.
    m_bStopping = true;
    m_stopWait.Request();
}

void COrvaneDetect::Stop() {
    RequestStop();
    if (m_hWorkerThread.IsStarted()) {
        m_ports.rebuildEvent->Signal();
        m_hWorkerThread.Join();
    }
    m_ports.rebuildEvent->Close();
    for (std::atomic<uint32_t>* timer : {&m_uScanTimer, &m_uCountdownTimer, &m_uRequeryTimer}) {
        uint32_t id = timer->exchange(0);
        if (id != 0) {
            m_ports.timers->Cancel(id);
        }
    }
    m_ports.processes->Release();
    std::lock_guard<CCriticalSection> guard(m_lock);
    m_mapWatched.clear();
    m_mapRunning.clear();
}

CWatchMap COrvaneDetect::Watched() const {
    std::lock_guard<CCriticalSection> guard(m_lock);
    return m_mapWatched;
}

CWatchMap COrvaneDetect::Running() const {
    std::lock_guard<CCriticalSection> guard(m_lock);
    return m_mapRunning;
}
