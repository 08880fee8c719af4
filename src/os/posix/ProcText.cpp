#include "os/posix/ProcText.h"

namespace os {

std::string_view WithoutDeletedMark(std::string_view target) {
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) {
        target.remove_suffix(kDeleted.size());
    }
    return target;
}

std::string ExeNameFromLink(std::string_view target) {
    target = WithoutDeletedMark(target);
    size_t slash = target.rfind('/');
    return std::string(slash == std::string_view::npos ? target : target.substr(slash + 1));
}

std::string NameFromStatus(std::string_view status) {
    constexpr std::string_view kKey = "Name:";
    if (!status.starts_with(kKey)) {
        return {};
    }
    std::string_view rest = status.substr(kKey.size());
    rest = rest.substr(0, rest.find('\n'));
    while (!rest.empty() && (rest.front() == '\t' || rest.front() == ' ')) {
        rest.remove_prefix(1);
    }
    // The kernel writes a backslash as "\\" and a newline as "\n" in this line.
    std::string name;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) {
            ++i;
            name += rest[i] == 'n' ? '\n' : rest[i];
        } else {
            name += rest[i];
        }
    }
    return name;
}

bool EndedInStatus(std::string_view status) {
    constexpr std::string_view kKey = "\nState:";
    size_t at = status.find(kKey);
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view rest = status.substr(at + kKey.size());
    size_t letter = rest.find_first_not_of(" \t");
    return letter != std::string_view::npos && (rest[letter] == 'Z' || rest[letter] == 'X');
}

bool IsWineLoader(std::string_view exeName) {
    return exeName == "wine" || exeName == "wine64" || exeName == "wine-preloader" ||
           exeName == "wine64-preloader";
}

std::string WineProgramName(std::string_view cmdline) {
    std::string_view first = cmdline.substr(0, cmdline.find('\0'));
    size_t cut = first.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? first : first.substr(cut + 1));
}

}  // namespace os
