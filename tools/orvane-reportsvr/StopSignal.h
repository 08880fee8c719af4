#pragma once

// SIGINT, SIGTERM and SIGHUP as a descriptor that becomes readable when one arrives, so that a
// wait for a datagram wakes on them and the server can end its loop and return normally, or
// reload and go on.
class StopSignal {
public:
    // Watches the signals, which BlockStopSignals has blocked.
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    int Fd() const { return m_fd; }
    // The signal that arrived, taken off the descriptor; 0 when none is waiting.
    int Take();
    // Whether a signal waits to be taken, so that long work can give way to it.
    bool Pending() const;

private:
    int m_fd = -1;
};

// Blocks SIGINT, SIGTERM and SIGHUP for the process, so that one that arrives before the server
// watches for them waits for it instead of ending it. First thing in main, before any thread.
void BlockStopSignals();
// Lets them act as usual again, for a run that does not serve; one that waited acts now.
void UnblockStopSignals();
