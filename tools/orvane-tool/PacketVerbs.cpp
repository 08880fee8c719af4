#include <cstdio>

#include "PacketJson.h"
#include "ToolError.h"
#include "ToolIo.h"
#include "Verbs.h"

int PacketDecode(const std::vector<std::string>& args) {
    uint32_t trailing = 0;
    Json json = PacketToJson(ReadInput(InputArg(args)), &trailing);
    WriteOutput(json.dump(2) + "\n");
    if (trailing > 0) {
        std::fprintf(stderr, "orvane-tool: note: %u bytes after the packet were ignored\n",
                     trailing);
    }
    return 0;
}

int PacketEncode(const std::vector<std::string>& args) {
    Json json = Json::parse(ReadInputText(InputArg(args)));
    WriteOutput(PacketFromJson(json));
    return 0;
}
