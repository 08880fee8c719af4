#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

enum class LogLevel { kInfo, kWarning, kError };

// Where the server's parts say what happened.
using Log = std::function<void(LogLevel, const std::string&)>;

// The server's log: standard error, or a file that SIGHUP makes it open again (after a rotation).
// Each line carries the time and the level; under systemd, whose journal adds the time itself,
// the level goes as the journal's "<N>" prefix instead.
class ServerLog {
public:
    // An empty path is standard error.
    explicit ServerLog(std::string path);
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    void Write(LogLevel level, const std::string& text);
    // Opens the file again; false, with the old file kept, when it cannot be opened.
    bool Reopen(std::string& error);
    Log AsLog() {
        return [this](LogLevel level, const std::string& text) { Write(level, text); };
    }

private:
    std::string m_path;
    FILE* m_file = nullptr;
    bool m_journal = false;
    std::mutex m_mutex;
};
