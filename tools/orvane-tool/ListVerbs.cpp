#include <chrono>
#include <cstdio>

#include "common/ToolError.h"
#include "lists/ListFile.h"
#include "lists/ListStamp.h"
#include "orvane-tool/ToolIo.h"
#include "orvane-tool/Verbs.h"
#include "protocol/StampText.h"

int ListStamp(const std::vector<std::string>& words) {
    std::vector<std::string> args;
    bool toNow = false;
    for (const std::string& arg : words) {
        if (arg == "--now") {
            toNow = true;
        } else {
            args.push_back(arg);
        }
    }
    if (args.size() != 1 || args[0] == "-") {
        throw ToolError(
            "list stamp: expected one FILE, the list to stamp (see orvane-tool --help)");
    }
    const std::string& path = args[0];
    std::string text;
    try {
        text = ReadInputText(path);
    } catch (const ToolError& e) {
        throw ToolError(e.what(), 1);
    }
    Stamp given;
    std::string stamped;
    try {
        stamped = RestampListText(text, std::chrono::system_clock::now(), given, toNow);
    } catch (const ToolError& e) {
        throw ToolError(path + ": " + e.what() + "; the file is left as it was", e.ExitStatus());
    }
    ReplaceFileAtomically(path, stamped);
    std::printf("%s: stamp %s\n", path.c_str(), StampText(given).c_str());
    return 0;
}
