/*
 * Loads the optional café names and reports them to the caller only when the file behind them has
 * changed. Changed compares a fresh FileStamp with the one kept from the last call, reads the file
 * only when they differ, and hands the text to Parse. Parse builds a whole map or throws, so a
 * half-read set of names never reaches the caller.
 */
#include "orvane-reportsvr/CafeNames.h"

#include <fstream>
#include <sstream>

#include "common/JsonFields.h"
#include "common/ToolError.h"

CafeNames::Names CafeNames::Parse(const std::string& text) {
    // With exceptions off, broken JSON comes back as a discarded value, so syntax errors and a
    // wrong top-level type end in the same ToolError.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        throw ToolError("expected a JSON object of BarId to name: {\"1001\": \"Café Nord\"}");
    }
    Names names;
    for (const auto& [key, value] : json.items()) {
        // At most ten digits keeps stoull from overflowing. "0" passes but "01001" does not, so
        // two spellings cannot name one BarId.
        bool digits = !key.empty() && key.size() <= 10 &&
                      key.find_first_not_of("0123456789") == std::string::npos &&
                      (key.size() == 1 || key[0] != '0');
        // Ten digits can still exceed 32 bits: "4294967295" is accepted, "4294967296" is refused
        // here, before the cast below could wrap it to 0.
        if (!digits || std::stoull(key) > 0xFFFFFFFFu) {
            throw ToolError("\"" + key + "\": not a BarId (decimal, no leading zeros)");
        }
        if (!value.is_string()) {
            throw ToolError("\"" + key + "\": the name must be a string");
        }
        std::string name = value.get<std::string>();
        if (name.size() > kMaxNameBytes) {
            throw ToolError("\"" + key + "\": the name is longer than " +
                            std::to_string(kMaxNameBytes) + " bytes");
        }
        names[static_cast<uint32_t>(std::stoull(key))] = name;
    }
    return names;
}

std::optional<CafeNames::Names> CafeNames::Changed(const std::string& path, const Log& log) {
    std::optional<FileStamp> seen = StampOf(path);
    // Without m_looked, a file missing at the first call would equal the empty m_seen and pass for
    // unchanged.
    if (m_looked && seen == m_seen) {
        return std::nullopt;
    }
    m_looked = true;
    // Kept before the file is read, so a file that fails to load is not tried or logged again
    // until its stamp changes.
    m_seen = seen;
    // An empty map, unlike nullopt, is a change: the caller gets no names in place of the old
    // ones.
    if (!seen) {
        return Names();
    }
    try {
        if (!seen->regular || seen->symlink) {
            throw ToolError("not a regular file");
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            throw ToolError("cannot be opened");
        }
        std::ostringstream text;
        text << in.rdbuf();
        Names names = Parse(text.str());
        log(LogLevel::kInfo, path + ": " + std::to_string(names.size()) + " café names");
        return names;
    } catch (const ToolError& e) {
        log(LogLevel::kError, path + ": " + e.what() + "; the names stay as they were");
        return std::nullopt;
    }
}
