#pragma once

// SIGINT, SIGTERM and SIGHUP as a descriptor that becomes readable when one arrives, so that a
// wait for a datagram wakes on them and the server can end its loop and return normally, or
// reload and go on.
class StopSignal {
public:
    // Blocks the signals for the process; call before any thread starts.
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    int Fd() const { return m_fd; }
    // The signal that arrived, taken off the descriptor; 0 when none is waiting.
    int Take();

private:
    int m_fd = -1;
};
