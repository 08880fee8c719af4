#pragma once

// SIGINT and SIGTERM as a descriptor that becomes readable when one arrives, so that a wait for a
// datagram wakes on them and the server can end its loop and return normally.
class StopSignal {
public:
    // Blocks both signals for the process; call before any thread starts.
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};
