#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvane-reportsvr/FileStamp.h"
#include "orvane-reportsvr/ServerCounters.h"
#include "orvane-reportsvr/ServerLog.h"
#include "protocol/Stamp.h"

// The folder of effect-menu lists: <BarId>.json for one café, default.json for every other.
// Every look-up checks the file's stamp (device, inode, size, modification and change time), so
// an edit counts once the file has been left alone for the settle time. A version is served only
// when it was read in one go with the file unchanged from before the read to after it, and after
// the settle time without a change: a writer that writes a file in several steps is never served
// half way. Meanwhile, and while a file does not load (broken, refused), its last good version is
// served, or none, and then its BarId gets no answer. Each version of a file is read once,
// whatever the number of BarIds it serves.
//
// Only regular files in the folder itself are lists: a symbolic link is refused, whatever it
// points to, so that nothing outside the folder is ever read.
class ListFolder {
public:
    static constexpr const char* kDefaultFile = "default.json";
    // A file is read only when it has not changed for this long. Writers that write a file in
    // several steps rarely pause longer between them; a file renamed into place is served after
    // this delay too.
    static constexpr int64_t kSettleNs = 1'000'000'000;

    ListFolder(std::string folder, Log log, int64_t settleNs = kSettleNs,
               ServerCounters* counters = nullptr);

    // Whether default.json answers BarIds without a file of their own.
    void UseDefault(bool use) { m_useDefault = use; }
    bool UsesDefault() const { return m_useDefault; }

    struct Choice {
        std::string file;                            // the file that applies; empty when none
        std::optional<std::vector<uint8_t>> answer;  // none when that file has no good version
        Stamp stamp;                                 // the answer's stamp
    };
    Choice For(uint32_t barId);

    // Loads every list file of the folder once, so that mistakes show at start. A folder that
    // cannot be listed is a ToolError. Gives up between two files once `stopping` says so (a
    // signal waits); the files not reached load when first asked for.
    void LoadAll(const std::function<bool()>& stopping = {});

    // Applies the server's rules to every file of the folder, settled or not, saying each error
    // and warning with the file's path; returns the number of errors. A folder that cannot be
    // listed is a ToolError.
    int Check();
    // Which user --check judges readability for: none, any other user (the installed service
    // runs as a dynamic user of its own), by the files' other-read bits and the folder's
    // other-search bit.
    void CheckReadableBy(std::optional<std::pair<uint32_t, uint32_t>> uidGid) {
        m_readerIds = uidGid;
    }

    // The path of a file of the folder.
    std::string PathOf(const std::string& name) const { return m_prefix + name; }

    // Makes the next look-ups read every file again, and say again what does not load; the last
    // good versions keep serving meanwhile.
    void ReadAgain();

private:
    struct FileState {
        std::optional<std::vector<uint8_t>> good;
        Stamp goodStamp;  // the list's own stamp in the good version
        std::string reportedError;
        FileStamp stamp;            // of the version last read or refused
        bool settled = false;       // read or refused after its settle time: go by the stamp
        bool waitReported = false;  // said that a new file waits for its settle time
    };

    // The state of a file, read again when it may have changed; none when the file does not
    // exist.
    FileState* Look(const std::string& name);
    void Load(const std::string& name, const FileStamp& seen, FileState& state);
    void Refuse(const std::string& name, const std::string& why, FileState& state);
    // The text of a file that is unchanged from `seen` through the read; a ToolError saying why
    // it cannot be read; none when it changed meanwhile.
    std::optional<std::string> Read(const std::string& name, const FileStamp& seen) const;
    // Calls `each` with every file name of the folder that names a list, and says the others.
    // Stops early when `each` returns false.
    template <typename Each>
    void ForEachList(Each each, bool sayOthers);

    std::string m_folder;
    std::string m_prefix;  // the folder as the start of a file's path
    Log m_log;
    int64_t m_settleNs;
    ServerCounters* m_counters;
    bool m_useDefault = true;
    std::optional<std::pair<uint32_t, uint32_t>> m_readerIds;
    std::map<std::string, FileState, std::less<>> m_files;
};
