#include "common/PacketJson.h"
#include "orvane-tool/CatalogJson.h"
#include "orvane-tool/DataFileIo.h"
#include "orvane-tool/ToolIo.h"
#include "orvane-tool/Verbs.h"

namespace {

// Decodes a data file's payload to JSON; a trailer that does not match still gives the JSON,
// as the module reads such a file, and the exit status says so.
int DecodeDataFile(const std::vector<std::string>& args,
                   Json (*toJson)(const std::vector<uint8_t>&, uint32_t*), const char* what) {
    DecodeArgs decode = ParseDecodeArgs(args);
    bool matches = true;
    std::vector<uint8_t> payload = UnwrapDataFile(ReadInput(decode.input), matches);
    uint32_t trailing = 0;
    Json json = toJson(payload, &trailing);
    CheckLeftOver(decode, trailing, what);
    WriteOutput(json.dump(2) + "\n");
    return matches ? 0 : kTrailerMismatch;
}

}  // namespace

int CatalogDecode(const std::vector<std::string>& args) {
    return DecodeDataFile(args, CatalogToJson, "package catalog");
}

int CatalogEncode(const std::vector<std::string>& args) {
    WriteOutput(WrapDataFile(CatalogFromJson(ReadJsonInput(InputArg(args)))));
    return 0;
}

int LabelsDecode(const std::vector<std::string>& args) {
    return DecodeDataFile(args, LabelMenuPacketToJson, "label menu");
}

int LabelsEncode(const std::vector<std::string>& args) {
    WriteOutput(WrapDataFile(LabelMenuPacketFromJson(ReadJsonInput(InputArg(args)))));
    return 0;
}
