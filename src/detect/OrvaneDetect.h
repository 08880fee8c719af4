#pragma once

#include <atomic>
#include <cstdint>

#include "BasePlatform/CriticalSection.h"
#include "BasePlatform/MbString.h"
#include "BasePlatform/StopSignal.h"
#include "detect/DetectorPorts.h"
#include "detect/WatchEntry.h"
#include "detect/WatchTrace.h"
#include "os/Thread.h"

// The detector: watches the PC's processes for watched games and, when a game that ran long
// enough ends, starts the café client with that game's label or class.
class COrvaneDetect {
public:
    static constexpr const char* kClassName = "COrvaneDetect";
    static constexpr uint32_t kCountdownPeriodMs = 5000;
    static constexpr uint32_t kRequeryPeriodMs = 60000;
    static constexpr size_t kCommandLineSize = 260;

    explicit COrvaneDetect(const DetectorPorts& ports);
    COrvaneDetect(const COrvaneDetect&) = delete;
    COrvaneDetect& operator=(const COrvaneDetect&) = delete;
    ~COrvaneDetect();

    // Brings everything up: client data, client path, tables, event, worker, first scan, agent,
    // first query cycle, timers. False when a step failed (or a stop was asked for); what the
    // earlier steps set up stays until Stop.
    bool Start();
    // Asks a running Start to give up at its next step and the timer work to cease; returns at
    // once. Stop does the rest.
    void RequestStop();
    // Takes everything down in order; harmless on a detector that never started, and a second
    // time.
    void Stop();

    void SetupTimers();
    // The work of the timer with this id; an id of none of the three changes nothing.
    void OnTimer(uint32_t id);
    static void WatchListThreadProc(void* param);
    // Refills `watched` from the effect-menu items and the client's package catalog; the number
    // of entries afterwards. The ids the catalog does not hold go into `missing` when given.
    static uint32_t BuildWatchList(const std::vector<EffectMenuItem>& items,
                                   const IClientData& client, CWatchMap& watched,
                                   MissingPackageIds* missing = nullptr);

    // One scan: the number of named processes, or 0 when no snapshot could be had.
    int32_t TraversalSysProcess();
    // True when the process was just added to the running table.
    bool MatchProcess(const char* name, uint32_t processId);
    // False when the running table was empty.
    bool SweepExitedProcesses();
    bool LaunchClientWithLabel(int32_t labelId);
    bool LaunchClientWithClassId(int32_t classId);

    // Copies of the tables, taken under the lock.
    CWatchMap Watched() const;
    CWatchMap Running() const;
    // The tables under the lock, for the rebuild and for tests that stage them.
    template <typename Change>
    void WithTables(Change change) {
        std::lock_guard<CCriticalSection> guard(m_lock);
        change(m_mapWatched, m_mapRunning);
    }

    const CString& ClientPath() const { return m_strClientPath; }
    uint32_t ScanTimer() const { return m_uScanTimer; }
    uint32_t CountdownTimer() const { return m_uCountdownTimer; }
    uint32_t RequeryTimer() const { return m_uRequeryTimer; }

private:
    bool Launch(const char* argument);
    // The client's data, tried again after the waits of the ports; false when none worked.
    bool LoadClient();
    bool Stopping() const { return m_bStopping.load(); }

    DetectorPorts m_ports;
    os::Thread m_hWorkerThread;
    std::atomic<uint32_t> m_uScanTimer{0};
    std::atomic<uint32_t> m_uCountdownTimer{0};
    std::atomic<uint32_t> m_uRequeryTimer{0};
    uint32_t m_dwLastRequeryTick = 0;
    mutable CCriticalSection m_lock;
    CWatchMap m_mapWatched;
    CWatchMap m_mapRunning;
    CString m_strClientPath;
    std::atomic<bool> m_bStopping{false};
    CStopSignal m_stopWait;  // wakes the start-up's and the worker's waits at a stop
};
