#include "ListFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "ListAnswer.h"
#include "ToolError.h"

namespace fs = std::filesystem;

namespace {

// Closes the file it is given when it goes.
class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// Far above any list that fits in one answer; a bigger file is a mistake, not a list.
constexpr size_t kMaxFileBytes = 1 << 20;

// "1001.json": a BarId in decimal as the look-up spells it, without leading zeros.
bool IsBarIdFile(const std::string& name) {
    const std::string suffix = ".json";
    if (name.size() <= suffix.size() || name.compare(name.size() - 5, 5, suffix) != 0) {
        return false;
    }
    std::string digits = name.substr(0, name.size() - suffix.size());
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0') ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    return std::stoull(digits) <= 0xFFFFFFFFu;
}

}  // namespace

ListFolder::ListFolder(std::string folder, Log log, int64_t settleNs)
    : m_folder(std::move(folder)),
      m_prefix((fs::path(m_folder) / "").string()),
      m_log(std::move(log)),
      m_settleNs(settleNs) {}

ListFolder::Choice ListFolder::For(uint32_t barId) {
    Choice choice;
    for (const std::string& name : {std::to_string(barId) + ".json", std::string(kDefaultFile)}) {
        if (const FileState* state = Look(name)) {
            choice.file = name;
            choice.answer = state->good;
            break;
        }
    }
    return choice;
}

void ListFolder::LoadAll() {
    std::error_code ec;
    fs::directory_iterator it(m_folder, ec);
    if (ec) {
        throw ToolError("--lists: cannot read the folder " + m_folder + ": " + ec.message());
    }
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name == kDefaultFile || IsBarIdFile(name)) {
            Look(name);
        } else if (it->path().extension() == ".json") {
            m_log(name + ": ignored, the name is neither <BarId>.json nor default.json");
        }
    }
}

ListFolder::FileState* ListFolder::Look(const std::string& name) {
    std::optional<FileStamp> seen = StampOf(m_prefix + name);
    auto it = m_files.find(name);
    if (!seen) {
        if (it != m_files.end()) {
            m_files.erase(it);
        }
        return nullptr;
    }
    if (it == m_files.end()) {
        it = m_files.emplace(name, FileState{}).first;
    } else if (it->second.settled && it->second.stamp == *seen) {
        return &it->second;
    }
    Load(name, *seen, it->second);
    return &it->second;
}

void ListFolder::Load(const std::string& name, const FileStamp& seen, FileState& state) {
    // Taken before the file is opened: a write during the read is then within the settling time.
    int64_t started = FileClockNowNs();
    FileStamp stamp = seen;
    try {
        int32_t entries = 0;
        std::vector<uint8_t> bytes = Read(m_prefix + name, entries, stamp);
        if (state.good != bytes) {
            m_log(name + ": loaded, " + std::to_string(entries) + " entries, " +
                  std::to_string(bytes.size()) + " bytes");
        }
        state.good = std::move(bytes);
        state.reportedError.clear();
    } catch (const std::exception& e) {
        if (state.reportedError != e.what()) {
            state.reportedError = e.what();
            m_log(name + ": " + e.what() +
                  (state.good ? "; answering with its last good version"
                              : "; no answer from it until it loads"));
        }
    }
    state.stamp = stamp;
    state.settled = stamp.changedNs < started - m_settleNs;
}

std::vector<uint8_t> ListFolder::Read(const std::string& path, int32_t& entries,
                                      FileStamp& stamp) const {
    if (!stamp.regular) {
        throw ToolError("not a regular file");
    }
    // Without blocking: a pipe put in the file's place must not stop the server.
    FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Fd() < 0) {
        throw ToolError("cannot be opened");
    }
    std::optional<FileStamp> opened = StampOf(file.Fd());
    if (!opened) {
        throw ToolError("cannot be read");
    }
    stamp = *opened;
    if (!stamp.regular) {
        throw ToolError("not a regular file");
    }
    // One byte more than allowed is read, so that a file growing meanwhile is still caught.
    size_t limit = kMaxFileBytes + 1;
    std::string text(std::min(static_cast<size_t>(std::max<int64_t>(stamp.size, 0)) + 1, limit),
                     '\0');
    size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            if (text.size() == limit) {
                break;
            }
            text.resize(std::min(text.size() * 2, limit));
        }
        ssize_t n = read(file.Fd(), text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw ToolError("cannot be read");
        }
        if (n == 0) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    text.resize(used);
    if (text.size() > kMaxFileBytes) {
        throw ToolError("larger than 1 MiB");
    }
    ListAnswer answer = EncodeListAnswer(text);
    entries = answer.entries;
    return std::move(answer.bytes);
}
