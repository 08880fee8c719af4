#pragma once

#include <cstdint>
#include <string>

namespace os {

// A named auto-reset event that any process of the user can signal by its name. Signals that
// arrive while nobody waits are merged into one wake.
class NamedEvent {
public:
    NamedEvent() = default;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    ~NamedEvent() { Close(); }

    // Creates the event, or opens it when it exists.
    bool Create(const std::string& name);
    bool IsOpen() const { return m_handle != 0; }
    void Signal();
    // Waits until the event is signalled; every signal given so far is consumed.
    void Wait();
    void Close();

private:
    uintptr_t m_handle = 0;
    std::string m_name;
};

// Signals the event of that name if it exists; false when there is none.
bool SignalNamedEvent(const std::string& name);

}  // namespace os
