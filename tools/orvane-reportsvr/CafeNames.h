#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "orvane-reportsvr/FileStamp.h"
#include "orvane-reportsvr/ServerLog.h"

// names.json in the folder of lists: an object of BarId (decimal text, as in 1001.json) to the
// café's name, shown beside the BarId. Optional; a file that breaks a rule is refused whole.
class CafeNames {
public:
    static constexpr const char* kFile = "names.json";
    static constexpr size_t kMaxNameBytes = 200;

    using Names = std::map<uint32_t, std::string>;

    // The names in `text`; a ToolError saying what is wrong.
    static Names Parse(const std::string& text);

    // The names when the file at `path` changed since the last call (none, or removed: no
    // names); nothing when it did not. A file that does not load is said once and changes
    // nothing.
    std::optional<Names> Changed(const std::string& path, const Log& log);

private:
    std::optional<FileStamp> m_seen;
    bool m_looked = false;
};
