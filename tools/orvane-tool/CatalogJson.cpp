#include "orvane-tool/CatalogJson.h"

#include <string>

#include "client/PackageInfo.h"
#include "common/RecordJson.h"
#include "common/ToolError.h"

namespace {

using List = TVarLengthField<CPackageInfo, 0, 0>;

}  // namespace

Json CatalogToJson(const std::vector<uint8_t>& payload, uint32_t* trailingBytes) {
    // Guards the narrowing to the stream's 32-bit size.
    if (payload.size() > 0xFFFFFFFFu) {
        throw ToolError("catalog: larger than 4 GiB");
    }
    CReadPktStreamData stream(payload.data(), static_cast<uint32_t>(payload.size()));
    List list;
    if (list.Read(stream) != 0) {
        throw ToolError("catalog: truncated, or a count or text length beyond the file");
    }
    Json records = Json::array();
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        records.push_back(RecordToJson(list[i]));
    }
    if (trailingBytes != nullptr) {
        *trailingBytes = stream.GetRoom();
    }
    return Json{{"records", records}};
}

std::vector<uint8_t> CatalogFromJson(const Json& json) {
    JsonFields f(json, "catalog", {"records"});
    const Json& records = f.Array("records");
    List list;
    // The list gets its full size first, so that each record is filled in place.
    if (!list.Resize(static_cast<uint32_t>(records.size()))) {
        throw ToolError("catalog: out of memory");
    }
    for (size_t i = 0; i < records.size(); ++i) {
        RecordFromJson(records[i], "catalog.records[" + std::to_string(i) + "]",
                       list[static_cast<uint32_t>(i)]);
    }
    // The buffer is sized from GetLength, so this has to follow the filling of the records, whose
    // variable texts affect the encoded size.
    CWritePktStreamData stream(list.GetLength());
    if (list.Write(stream) != 0) {
        throw ToolError("catalog: cannot be encoded");
    }
    return {stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()};
}
