#include "orvane-reportsvr/ListFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/ToolError.h"
#include "lists/ListFile.h"
#include "net/CompareStamp.h"
#include "orvane-reportsvr/CafeNames.h"
#include "orvane-reportsvr/FleetTable.h"
#include "protocol/StampText.h"

namespace fs = std::filesystem;

namespace {

// Closes the file it is given when it goes.
class FileHandle {
public:
    // Takes over the descriptor; a failed open may be passed in as -1 and is then not closed.
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    // A copy would close the same descriptor twice.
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
    // Ten digits are enough for 4294967295, the largest BarId, and keep stoull from overflowing;
    // 4294967296 is turned down by the comparison below. "007.json" is refused because For asks
    // for "7.json" and would never find it.
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0') ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    return std::stoull(digits) <= 0xFFFFFFFFu;
}

// Why a file is not a list whatever it holds; empty when it may be one.
std::string NotAFile(const FileStamp& stamp) {
    // Tested first, because a link is not a regular file either and would get the vaguer reason.
    if (stamp.symlink) {
        return "a symbolic link, refused: lists are read only from files in the folder itself";
    }
    if (!stamp.regular) {
        return "not a regular file";
    }
    return {};
}

// Both looks at one version of a file, apart from the time of the last look.
bool SameVersion(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

// "x.json" in any case: "1001.JSON" is ignored, and said so.
bool LooksLikeJson(const std::string& name) {
    std::string extension = fs::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".json";
}

// A stamp more than a day ahead of the clock: a typing mistake in the year, most likely. PCs that
// take it refuse every list stamped at the right time until the clock passes it.
constexpr double kFutureSeconds = 24 * 3600;

std::string FutureStampWarning(const Stamp& stamp) {
    double nowSeconds = static_cast<double>(FileClockNowNs()) / 1e9;
    if (!StampInRange(stamp) || StampUnixSeconds(stamp) <= nowSeconds + kFutureSeconds) {
        return {};
    }
    return "the stamp " + StampText(stamp) +
           " is more than a day ahead of the clock: PCs that take it refuse every list stamped "
           "before it, and orvane-tool list stamp follows it only with --now";
}

// Whether `mode` lets the user `ids` (uid, gid; none: any other user) do `what` (4 read, 1
// search) on a file owned by `owner`.
bool Permits(const struct stat& st, const std::optional<std::pair<uint32_t, uint32_t>>& ids,
             unsigned what) {
    if (ids && ids->first == 0) {
        return true;
    }
    unsigned bits = st.st_mode & 07;
    if (ids && ids->first == st.st_uid) {
        bits = (st.st_mode >> 6) & 07;
    } else if (ids && ids->second == st.st_gid) {
        bits = (st.st_mode >> 3) & 07;
    }
    return (bits & what) == what;
}

}  // namespace

// Joining with an empty name adds the separator only where it is lacking: "lists" and "lists/"
// both give "lists/". The counters may be null.
ListFolder::ListFolder(std::string folder, Log log, int64_t settleNs, ServerCounters* counters)
    : m_folder(std::move(folder)),
      m_prefix((fs::path(m_folder) / "").string()),
      m_log(std::move(log)),
      m_settleNs(settleNs),
      m_counters(counters) {}

ListFolder::Choice ListFolder::For(uint32_t barId) {
    Choice choice;
    std::string own = std::to_string(barId) + ".json";
    if (const FileState* state = Look(own)) {
        choice.file = own;
        choice.answer = state->good;
        choice.stamp = state->goodStamp;
    } else if (m_useDefault) {
        if (const FileState* fallback = Look(kDefaultFile)) {
            choice.file = kDefaultFile;
            choice.answer = fallback->good;
            choice.stamp = fallback->goodStamp;
        }
    }
    return choice;
}

template <typename Each>
void ListFolder::ForEachList(Each each, bool sayOthers) {
    std::error_code ec;
    fs::directory_iterator it(m_folder, ec);
    if (ec) {
        throw ToolError("--lists: cannot read the folder " + m_folder + ": " + ec.message());
    }
    std::vector<std::string> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name == kDefaultFile || IsBarIdFile(name)) {
            if (!each(name)) {
                return;
            }
        } else if (sayOthers && name != CafeNames::kFile && LooksLikeJson(name)) {
            m_log(LogLevel::kWarning, m_prefix + name +
                                          ": ignored, the name is neither <BarId>.json nor " +
                                          kDefaultFile);
        }
    }
}

void ListFolder::LoadAll(const std::function<bool()>& stopping) {
    ForEachList(
        [&](const std::string& name) {
            if (stopping && stopping()) {
                return false;
            }
            Look(name);
            return true;
        },
        true);
    bool any = false;
    for (const auto& [name, state] : m_files) {
        any = any || state.good.has_value() || !state.settled;
    }
    if (!any) {
        m_log(LogLevel::kError, "no list in " + m_folder +
                                    " can be read (none there, or none readable by this "
                                    "user): every request goes unanswered");
    }
    if (!m_useDefault && m_files.count(kDefaultFile) != 0) {
        m_log(LogLevel::kWarning, std::string(kDefaultFile) +
                                      ": not used, BarIds without a file of their own get no "
                                      "answer (default-list is off)");
    }
}

void ListFolder::ReadAgain() {
    // Reads nothing itself: an unsettled state makes the next Look call Load, and the cleared
    // error lets Refuse count and log the same reason again.
    for (auto& [name, state] : m_files) {
        state.settled = false;
        state.reportedError.clear();
    }
}

int ListFolder::Check() {
    int errors = 0;
    int files = 0;
    const std::string reader =
        m_readerIds ? "the user " + std::to_string(m_readerIds->first)
                    : std::string("other users (the installed service runs as a user of its own)");
    struct stat folderStat {};
    bool folderSearchable =
        stat(m_folder.c_str(), &folderStat) != 0 || Permits(folderStat, m_readerIds, 1);
    if (!folderSearchable) {
        m_log(LogLevel::kError, m_folder + ": " + reader +
                                    " cannot open files in this folder (no search permission): "
                                    "the server reads no list");
        ++errors;
    }
    ForEachList(
        [&](const std::string& name) {
            ++files;
            std::optional<FileStamp> seen = StampOf(m_prefix + name);
            struct stat fileStat {};
            if (folderSearchable && lstat((m_prefix + name).c_str(), &fileStat) == 0 &&
                S_ISREG(fileStat.st_mode) && !Permits(fileStat, m_readerIds, 4)) {
                m_log(LogLevel::kError, m_prefix + name + ": " + reader +
                                            " cannot read it: the server would not serve it");
                ++errors;
            }
            std::vector<std::string> problems;
            ListFile list;
            if (!seen) {
                list.errors.push_back("cannot be looked at: " + std::string(std::strerror(errno)));
            } else if (std::string why = NotAFile(*seen); !why.empty()) {
                list.errors.push_back(why);
            } else {
                try {
                    std::optional<std::string> text = Read(name, *seen);
                    if (!text) {
                        list.errors.push_back("changed while it was read; check it again");
                    } else {
                        list = CheckListText(*text);
                    }
                } catch (const ToolError& e) {
                    list.errors.push_back(e.what());
                }
            }
            for (const std::string& error : list.errors) {
                m_log(LogLevel::kError, m_prefix + name + ": " + error);
            }
            if (list.errors.empty()) {
                if (std::string future = FutureStampWarning(list.stamp); !future.empty()) {
                    list.warnings.push_back(future);
                }
            }
            for (const std::string& warning : list.warnings) {
                m_log(LogLevel::kWarning, m_prefix + name + ": " + warning);
            }
            errors += static_cast<int>(list.errors.size());
            return true;
        },
        true);
    if (files == 0) {
        m_log(LogLevel::kWarning, m_folder + ": no list (neither <BarId>.json nor " + kDefaultFile +
                                      "): every request goes unanswered");
    }
    if (StampOf(m_prefix + CafeNames::kFile)) {
        try {
            std::optional<FileStamp> seen = StampOf(m_prefix + CafeNames::kFile);
            std::optional<std::string> text = Read(CafeNames::kFile, *seen);
            CafeNames::Parse(text ? *text : std::string());
        } catch (const ToolError& e) {
            m_log(LogLevel::kError, m_prefix + CafeNames::kFile + ": " + e.what());
            ++errors;
        }
    }
    return errors;
}

ListFolder::FileState* ListFolder::Look(const std::string& name) {
    std::optional<FileStamp> seen = StampOf(m_prefix + name);
    auto it = m_files.find(name);
    if (!seen) {
        if (it != m_files.end()) {
            m_log(LogLevel::kWarning,
                  name + ": gone from the folder; " +
                      (name == kDefaultFile ? std::string("BarIds without a file of their own")
                                            : "its BarId") +
                      " now get" + (name == kDefaultFile ? "" : "s") + " no answer from it");
            m_files.erase(it);
        }
        return nullptr;
    }
    if (it == m_files.end()) {
        it = m_files.emplace(name, FileState{}).first;
    } else if (it->second.settled && SameVersion(it->second.stamp, *seen)) {
        return &it->second;
    }
    Load(name, *seen, it->second);
    return &it->second;
}

void ListFolder::Refuse(const std::string& name, const std::string& why, FileState& state) {
    // A reason is logged and counted when it differs from the last one reported, so repeated
    // look-ups do not fill the log.
    if (state.reportedError != why) {
        state.reportedError = why;
        if (m_counters != nullptr) {
            m_counters->LoadError(name);
        }
        m_log(LogLevel::kError, name + ": " + why +
                                    (state.good ? "; answering with its last good version"
                                                : "; no answer from it until it loads"));
    }
}

void ListFolder::Load(const std::string& name, const FileStamp& seen, FileState& state) {
    state.settled = false;
    if (std::string why = NotAFile(seen); !why.empty()) {
        state.stamp = seen;
        state.settled = true;
        Refuse(name, why, state);
        return;
    }
    // A file still being written is not read; its last good version serves meanwhile.
    if (seen.changedNs > FileClockNowNs() - m_settleNs) {
        if (!state.good && !state.waitReported) {
            state.waitReported = true;
            m_log(LogLevel::kInfo, name +
                                       ": changed just now, served once it has been left "
                                       "alone for " +
                                       std::to_string(m_settleNs / 1'000'000) + " ms");
        }
        return;
    }
    std::optional<std::string> text;
    try {
        text = Read(name, seen);
    } catch (const ToolError& e) {
        state.stamp = seen;
        state.settled = true;
        Refuse(name, e.what(), state);
        return;
    }
    if (!text) {
        return;  // changed during the read: looked at again next time
    }
    state.stamp = seen;
    state.settled = true;
    state.waitReported = false;
    ListFile list = CheckListText(*text);
    if (!list.Good()) {
        Refuse(name, list.ErrorText(), state);
        return;
    }
    state.reportedError.clear();
    if (state.good == list.answer) {
        return;
    }
    m_log(LogLevel::kInfo, name + ": loaded, " + std::to_string(list.entries) + " entries, " +
                               std::to_string(list.answer.size()) + " bytes, stamp " +
                               StampText(list.stamp));
    for (const std::string& warning : list.warnings) {
        m_log(LogLevel::kWarning, name + ": " + warning);
    }
    if (std::string future = FutureStampWarning(list.stamp); !future.empty()) {
        m_log(LogLevel::kWarning, name + ": " + future);
    }
    if (state.good && CompareStamp(list.stamp, state.goodStamp) < 0) {
        m_log(LogLevel::kWarning, name + ": the stamp went back from " +
                                      StampText(state.goodStamp) + " to " + StampText(list.stamp) +
                                      ": PCs that hold the old version never take this one "
                                      "(orvane-tool list stamp FILE gives a new stamp)");
    }
    if (state.good && state.goodStamp == list.stamp) {
        m_log(LogLevel::kWarning,
              name +
                  ": the content changed but the stamp did not: PCs that hold the old "
                  "version keep it (orvane-tool list stamp FILE gives a new stamp)");
    }
    state.good = std::move(list.answer);
    state.goodStamp = list.stamp;
}

std::optional<std::string> ListFolder::Read(const std::string& name, const FileStamp& seen) const {
    const std::string path = m_prefix + name;
    // Without blocking: a pipe put in the file's place must not stop the server. Without
    // following a link put there since the look.
    FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (file.Fd() < 0) {
        // ELOOP is what O_NOFOLLOW gives for a link. The next look sees the link itself and
        // refuses it with the proper reason.
        if (errno == ENOENT || errno == ELOOP) {
            return std::nullopt;  // replaced since the look
        }
        throw ToolError(std::string("cannot be opened: ") + std::strerror(errno));
    }
    std::optional<FileStamp> before = StampOf(file.Fd());
    if (!before) {
        throw ToolError(std::string("cannot be read: ") + std::strerror(errno));
    }
    // Ties the open descriptor to the file that was looked at; anything swapped in between has
    // another inode and is dropped before a byte is read.
    if (!SameVersion(*before, seen)) {
        return std::nullopt;
    }
    // One byte more than allowed is read, so that a file growing meanwhile is still caught.
    size_t limit = kMaxFileBytes + 1;
    // One byte beyond the size leaves room for the read that finds the end: a 500-byte file gets
    // 501 bytes and needs no resize.
    std::string text(std::min(static_cast<size_t>(std::max<int64_t>(before->size, 0)) + 1, limit),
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
            throw ToolError(std::string("cannot be read: ") + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        used += static_cast<size_t>(n);
    }
    text.resize(used);
    // Compared before the size is judged, so a file that grew during the read counts as changed,
    // not as too large.
    std::optional<FileStamp> after = StampOf(file.Fd());
    if (!after || !SameVersion(*after, *before)) {
        return std::nullopt;
    }
    if (text.size() > kMaxFileBytes) {
        throw ToolError("larger than 1 MiB");
    }
    return text;
}
