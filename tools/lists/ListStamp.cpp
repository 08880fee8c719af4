#include "lists/ListStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/StampJson.h"
#include "common/ToolError.h"
#include "lists/ListFile.h"
#include "net/CompareStamp.h"
#include "protocol/StampText.h"

namespace {

namespace chr = std::chrono;

uint16_t DaysIn(unsigned year, unsigned month) {
    return static_cast<uint16_t>(static_cast<unsigned>(
        (chr::year(static_cast<int>(year)) / chr::month(month) / chr::last).day()));
}

// Needs a valid date; Sunday is 0.
uint16_t DayOfWeek(const Stamp& s) {
    chr::sys_days day = chr::year(s.wYear) / chr::month(s.wMonth) / chr::day(s.wDay);
    return static_cast<uint16_t>(chr::weekday(day).c_encoding());
}

// The first valid stamp strictly after `s` in the order PCs compare stamps (year, month, day,
// hour, minute, second, milliseconds), or false when the year would pass the last valid one.
bool ValidSuccessor(Stamp s, Stamp& next) {
    // Most significant field first, so a lower index outweighs all later ones. The pointers refer
    // to the local copy `s`, and the day of week is left out because it follows from the date.
    std::array<uint16_t*, 7> f = {&s.wYear,   &s.wMonth,  &s.wDay,         &s.wHour,
                                  &s.wMinute, &s.wSecond, &s.wMilliseconds};
    auto lowest = [](size_t i) -> uint16_t { return i == 1 || i == 2 ? 1 : 0; };
    auto highest = [&](size_t i) -> uint16_t {
        static constexpr std::array<uint16_t, 7> kMax = {30827, 12, 31, 23, 59, 59, 999};
        // The day's limit depends on the year and month already in place: 29 for February 2024, 28
        // for February 2023. A month outside 1 to 12 falls back to 31, so DaysIn never sees it.
        return i == 2 && *f[1] >= 1 && *f[1] <= 12 ? DaysIn(*f[0], *f[1]) : kMax[i];
    };
    auto resetFrom = [&](size_t i) {
        for (; i < f.size(); ++i) {
            *f[i] = lowest(i);
        }
    };
    // Adds one to field i, carrying into the fields before it.
    auto increment = [&](size_t i) {
        // A field at its limit passes the carry to the left, and the fields after the raised one
        // drop to their lowest: 2024-12-31 23:59:59.999 becomes 2025-01-01 00:00:00.000. False
        // means even the year is at its limit.
        for (;;) {
            if (*f[i] < highest(i)) {
                ++*f[i];
                resetFrom(i + 1);
                return true;
            }
            if (i == 0) {
                return false;
            }
            --i;
        }
    };
    if (*f[0] > 30827) {
        return false;
    }
    // The start of 1601 is later than any stamp with a smaller year, whatever its other fields
    // hold.
    if (*f[0] < 1601) {
        resetFrom(0);
        *f[0] = 1601;
    } else {
        bool done = false;
        // Finds the first field out of range; the ones before it are known to be valid, which
        // `highest` and the carry rely on. Month 0 becomes January 1 of the same year.
        for (size_t i = 0; i < f.size() && !done; ++i) {
            if (*f[i] < lowest(i)) {
                // Raising the first field that is too small is already a later stamp.
                resetFrom(i);
                done = true;
            } else if (*f[i] > highest(i)) {
                // No valid value fits in this field, so the one before it goes up: 2023-02-30
                // gives 2023-03-01 00:00. The year was checked above, so `i` is at least 1 here.
                if (!increment(i - 1)) {
                    return false;
                }
                done = true;
            }
        }
        // A stamp that was valid throughout moves on by one millisecond.
        if (!done && !increment(f.size() - 1)) {
            return false;
        }
    }
    s.wDayOfWeek = DayOfWeek(s);
    next = s;
    return true;
}

// Closes a descriptor and removes a temporary file unless told they are done with.
class TempFile {
public:
    TempFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~TempFile() {
        if (m_fd >= 0) {
            close(m_fd);
        }
        if (!m_path.empty()) {
            unlink(m_path.c_str());
        }
    }
    // A copy would close the descriptor and remove the file a second time.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int Fd() const { return m_fd; }
    void Closed() { m_fd = -1; }
    void Kept() { m_path.clear(); }

private:
    int m_fd;
    std::string m_path;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw ToolError(path + ": " + what + ": " + std::strerror(errno), 1);
}

}  // namespace

Stamp StampAt(chr::system_clock::time_point t) {
    chr::sys_days day = chr::floor<chr::days>(t);
    chr::year_month_day ymd(day);
    // Rounds down to whole milliseconds, so the stamp is never later than `t`.
    chr::hh_mm_ss<chr::milliseconds> time(chr::floor<chr::milliseconds>(t - day));
    Stamp s;
    s.wYear = static_cast<uint16_t>(static_cast<int>(ymd.year()));
    s.wMonth = static_cast<uint16_t>(static_cast<unsigned>(ymd.month()));
    s.wDay = static_cast<uint16_t>(static_cast<unsigned>(ymd.day()));
    s.wDayOfWeek = static_cast<uint16_t>(chr::weekday(day).c_encoding());
    s.wHour = static_cast<uint16_t>(time.hours().count());
    s.wMinute = static_cast<uint16_t>(time.minutes().count());
    s.wSecond = static_cast<uint16_t>(time.seconds().count());
    s.wMilliseconds = static_cast<uint16_t>(time.subseconds().count());
    return s;
}

Stamp NextStamp(const Stamp& held, chr::system_clock::time_point now) {
    Stamp at = StampAt(now);
    if (CompareStamp(at, held) > 0) {
        return at;
    }
    Stamp next;
    if (!ValidSuccessor(held, next)) {
        throw ToolError("the list's stamp " + StampText(held) +
                        " is later than any valid stamp; PCs that hold it take no other list");
    }
    return next;
}

std::string RestampListText(const std::string& text, chr::system_clock::time_point now,
                            Stamp& given, bool toNow) {
    Json json = ParseListJson(text);
    if (!json.is_object()) {
        throw ToolError("expected a JSON object");
    }
    Stamp held;
    if (json.contains("stamp")) {
        held = StampField(
            JsonFields(json, "list",
                       {"cmd", "reserved", "length", "count", "minRunSeconds", "stamp", "entries"}),
            "stamp");
    }
    if (toNow) {
        given = StampAt(now);
    } else if (StampInRange(held) && CompareStamp(held, StampAt(now + chr::hours(24))) > 0) {
        // Following a mistyped year would carry it into every later list.
        throw ToolError("the list's stamp " + StampText(held) +
                            " is more than a day ahead of the clock; --now gives it the current "
                            "time instead (PCs that took the later stamp keep their list)",
                        1);
    } else {
        given = NextStamp(held, now);
    }
    json["stamp"] = StampToJson(given);
    std::string result = json.dump(2) + "\n";
    ListFile check = CheckListText(result);
    if (!check.Good()) {
        throw ToolError(check.ErrorText());
    }
    return result;
}

void ReplaceFileAtomically(const std::string& path, const std::string& text) {
    namespace fs = std::filesystem;
    fs::path target(path);
    // A bare file name has no parent path, so "a.json" uses "." as its folder. The temporary file
    // must share the target's file system, or rename would fail.
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    struct stat old {};
    if (stat(path.c_str(), &old) != 0) {
        Fail(path, "cannot be looked at");
    }
    // A leading dot and no ".json" at the end: the server never takes it for a list.
    std::string name = ".";
    name += target.filename().string();
    name += ".XXXXXX";
    std::string temp = (folder / name).string();
    // Replaces the six X's in `temp` itself, so `temp` names the real file from here on.
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        Fail(temp, "cannot be created");
    }
    TempFile file(fd, temp);
    // mkstemp creates the file for its owner alone, so without this other readers could lose
    // access. The mask drops the file type bits from st_mode.
    if (fchmod(fd, old.st_mode & 07777) != 0) {
        Fail(temp, "cannot be given the file's permissions");
    }
    // write may take just part of the text, so the loop goes on from what was accepted; an
    // interrupted call is repeated.
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            Fail(temp, "cannot be written");
        }
        done += static_cast<size_t>(n);
    }
    // Must come before the rename, or a crash could leave the new name on a file whose data never
    // reached the disk.
    if (fsync(fd) != 0) {
        Fail(temp, "cannot be flushed to disk");
    }
    // Given up before close is called, since the descriptor must not be closed again by the
    // destructor even when close reports an error.
    file.Closed();
    if (close(fd) != 0) {
        Fail(temp, "cannot be written");
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        Fail(path, "cannot be replaced");
    }
    // The temporary name is gone after the rename, so there is nothing left for the destructor to
    // remove.
    file.Kept();
    // The rename itself reaches the disk with the folder.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Errors are ignored here because the new file is already in place.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}
