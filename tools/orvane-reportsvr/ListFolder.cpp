#include "ListFolder.h"

#include <filesystem>
#include <fstream>

#include "ListAnswer.h"
#include "ToolError.h"

namespace fs = std::filesystem;

namespace {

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

ListFolder::ListFolder(std::string folder, Log log)
    : m_folder(std::move(folder)), m_log(std::move(log)) {}

ListFolder::Choice ListFolder::For(uint32_t barId) {
    Choice choice;
    for (const std::string& name : {std::to_string(barId) + ".json", std::string(kDefaultFile)}) {
        if (Load(name, choice.answer)) {
            choice.file = name;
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
    std::optional<std::vector<uint8_t>> ignored;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name == kDefaultFile || IsBarIdFile(name)) {
            Load(name, ignored);
        } else if (it->path().extension() == ".json") {
            m_log(name + ": ignored, the name is neither <BarId>.json nor default.json");
        }
    }
}

bool ListFolder::Load(const std::string& name, std::optional<std::vector<uint8_t>>& answer) {
    std::error_code ec;
    if (!fs::exists(fs::status(fs::path(m_folder) / name, ec))) {
        m_files.erase(name);
        return false;
    }
    FileState& state = m_files[name];
    try {
        int32_t entries = 0;
        std::vector<uint8_t> bytes = Read(name, entries);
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
    answer = state.good;
    return true;
}

std::vector<uint8_t> ListFolder::Read(const std::string& name, int32_t& entries) const {
    fs::path path = fs::path(m_folder) / name;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw ToolError("not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ToolError("cannot be opened");
    }
    // One byte more than allowed is read, so that a file growing meanwhile is still caught.
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        throw ToolError("cannot be read");
    }
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
        throw ToolError("larger than 1 MiB");
    }
    ListAnswer answer = EncodeListAnswer(text);
    entries = answer.entries;
    return std::move(answer.bytes);
}
