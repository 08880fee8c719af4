#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The folder of effect-menu lists: <BarId>.json for one café, default.json for every other.
// A file is read again at every look-up, so an edit counts from the next request on. A file that
// exists but does not load (half written, broken) is said once on the log; meanwhile its last
// good version is used, or none, and then its BarId gets no answer.
class ListFolder {
public:
    using Log = std::function<void(const std::string&)>;

    static constexpr const char* kDefaultFile = "default.json";

    ListFolder(std::string folder, Log log);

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
    };

    // False when the file does not exist.
    bool Load(const std::string& name, std::optional<std::vector<uint8_t>>& answer);
    // The encoded answer of a file, or a ToolError saying why there is none.
    std::vector<uint8_t> Read(const std::string& name, int32_t& entries) const;

    std::string m_folder;
    Log m_log;
    std::map<std::string, FileState> m_files;
};
