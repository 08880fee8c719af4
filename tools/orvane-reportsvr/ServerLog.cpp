#include "ServerLog.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ToolError.h"

namespace {

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::kInfo:
            return "info";
        case LogLevel::kWarning:
            return "warning";
        case LogLevel::kError:
            return "error";
    }
    return "info";
}

// The syslog priorities the journal reads from a "<N>" at the start of a line.
int JournalPriority(LogLevel level) {
    switch (level) {
        case LogLevel::kInfo:
            return 6;
        case LogLevel::kWarning:
            return 4;
        case LogLevel::kError:
            return 3;
    }
    return 6;
}

}  // namespace

ServerLog::ServerLog(std::string path) : m_path(std::move(path)) {
    if (m_path.empty()) {
        m_file = stderr;
        // systemd sets JOURNAL_STREAM when standard error goes to the journal.
        m_journal = std::getenv("JOURNAL_STREAM") != nullptr;
        return;
    }
    m_file = std::fopen(m_path.c_str(), "ae");
    if (m_file == nullptr) {
        throw ToolError("--log: cannot open " + m_path + ": " + std::strerror(errno), 1);
    }
}

ServerLog::~ServerLog() {
    if (m_file != stderr) {
        std::fclose(m_file);
    }
}

void ServerLog::Write(LogLevel level, const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_journal) {
        std::fprintf(m_file, "<%d>%s: %s\n", JournalPriority(level), LevelName(level),
                     text.c_str());
        return;
    }
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &utc);
    std::fprintf(m_file, "%s.%03dZ orvane-reportsvr %s: %s\n", when, static_cast<int>(ms.count()),
                 LevelName(level), text.c_str());
    std::fflush(m_file);
}

bool ServerLog::Reopen(std::string& error) {
    if (m_path.empty()) {
        return true;
    }
    FILE* file = std::fopen(m_path.c_str(), "ae");
    if (file == nullptr) {
        error = m_path + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard lock(m_mutex);
    std::fclose(m_file);
    m_file = file;
    return true;
}
