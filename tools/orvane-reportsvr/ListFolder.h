#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FileStamp.h"

// The folder of effect-menu lists: <BarId>.json for one café, default.json for every other.
// Every look-up checks the file's stamp, so an edit counts from the next look-up on; the file is
// read again only when its stamp changed or when it changed too recently for its stamp to be
// trusted. A file that exists but does not load (half written, broken) is said once on the log;
// meanwhile its last good version is used, or none, and then its BarId gets no answer.
class ListFolder {
public:
    using Log = std::function<void(const std::string&)>;

    static constexpr const char* kDefaultFile = "default.json";
    // A file changed less than this before it was read is read again at the next look-up:
    // timestamps are coarser than the time a write takes (a clock tick; 2 s on FAT), so a second
    // write within one tick can leave the stamp as it was.
    static constexpr int64_t kSettleNs = 2'000'000'000;

    ListFolder(std::string folder, Log log, int64_t settleNs = kSettleNs);

    struct Choice {
        std::string file;                            // the file that applies; empty when none
        std::optional<std::vector<uint8_t>> answer;  // none when that file has no good version
    };
    Choice For(uint32_t barId);

    // Loads every list file of the folder once, so that mistakes show at start. A folder that
    // cannot be listed is a ToolError.
    void LoadAll();

private:
    struct FileState {
        std::optional<std::vector<uint8_t>> good;
        std::string reportedError;
        FileStamp stamp;       // of the version last read
        bool settled = false;  // read long enough after its last change to go by the stamp
    };

    // The state of a file, read again when it may have changed; none when the file does not
    // exist.
    FileState* Look(const std::string& name);
    void Load(const std::string& name, const FileStamp& seen, FileState& state);
    // The encoded answer of a file, or a ToolError saying why there is none. `stamp` becomes
    // that of the file actually read.
    std::vector<uint8_t> Read(const std::string& path, int32_t& entries, FileStamp& stamp) const;

    std::string m_folder;
    std::string m_prefix;  // the folder as the start of a file's path
    Log m_log;
    int64_t m_settleNs;
    std::map<std::string, FileState, std::less<>> m_files;
};
