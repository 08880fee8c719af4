#include <cstdio>

#include "common/PacketJson.h"
#include "common/ToolError.h"
#include "lists/ListFile.h"
#include "orvane-tool/ToolIo.h"
#include "orvane-tool/Verbs.h"

int PacketDecode(const std::vector<std::string>& args) {
    DecodeArgs decode = ParseDecodeArgs(args);
    uint32_t trailing = 0;
    Json json = PacketToJson(ReadInput(decode.input), &trailing);
    CheckLeftOver(decode, trailing, "packet");
    WriteOutput(json.dump(2) + "\n");
    return 0;
}

int PacketEncode(const std::vector<std::string>& args) {
    const std::string input = InputArg(args);
    std::string text = ReadInputText(input);
    const std::string name = input == "-" ? "standard input" : input;
    Json json;
    try {
        json = ParseListJson(text);
    } catch (const ToolError& e) {
        throw ToolError(name + ": " + e.what(), e.ExitStatus());
    }
    // A list (command 16, or no command) follows the report server's rules, so that what encodes
    // here is what the server serves. An explicit "length" is still honoured here.
    if (json.is_object() && (!json.contains("cmd") || json["cmd"] == 16)) {
        ListFile list = CheckListText(text);
        for (const std::string& warning : list.warnings) {
            std::fprintf(stderr, "orvane-tool: warning: %s\n", warning.c_str());
        }
        if (!list.Good()) {
            throw ToolError(name + ": " + list.ErrorText());
        }
        json["cmd"] = 16u;
    }
    WriteOutput(PacketFromJson(json));
    return 0;
}
