#include "orvane-reportsvr/ServerLog.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/ToolError.h"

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
    // In syslog a lower number is more severe.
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

// systemd names the journal's stream as "DEVICE:INODE" in JOURNAL_STREAM; standard error is that
// stream only when it is the same file (a program started from the service may have redirected
// it).
bool StandardErrorIsTheJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    if (stream == nullptr || fstat(2, &st) != 0) {
        return false;
    }
    // Both numbers must be read and must match what fstat says of descriptor 2; a malformed
    // variable counts as no journal.
    unsigned long long device = 0;
    unsigned long long inode = 0;
    return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == st.st_dev &&
           inode == st.st_ino;
}

}  // namespace

ServerLog::ServerLog(std::string path) : m_path(std::move(path)) {
    if (m_path.empty()) {
        m_file = stderr;
        m_journal = StandardErrorIsTheJournal();
        return;
    }
    // Appending keeps the earlier log, and the "e" closes the descriptor in programs this one
    // executes.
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
    // A file is buffered, so without the flush the latest lines could be lost in a crash.
    std::fflush(m_file);
}

bool ServerLog::Reopen(std::string& error) {
    if (m_path.empty()) {
        return true;
    }
    // Opened before the lock is taken, so a failure leaves the old file in use and writers do not
    // wait for the open.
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
