#pragma once

#include <stdexcept>
#include <string>

// An error the tool reports as one line on standard error, ending with the given exit status.
class ToolError : public std::runtime_error {
public:
    static constexpr int kBadInput = 2;

    explicit ToolError(const std::string& message, int exitStatus = kBadInput)
        : std::runtime_error(message), m_exitStatus(exitStatus) {}

    int ExitStatus() const { return m_exitStatus; }

private:
    int m_exitStatus;
};
