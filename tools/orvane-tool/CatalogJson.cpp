#include "CatalogJson.h"

#include <cstring>
#include <string>

#include "ByteText.h"
#include "ToolError.h"
#include "client/PackageInfo.h"

namespace {

using List = TVarLengthField<CPackageInfo, 0, 0>;

template <size_t N>
Json FixedTextToJson(const char (&text)[N]) {
    const char* zero = static_cast<const char*>(std::memchr(text, 0, N));
    size_t length = zero != nullptr ? static_cast<size_t>(zero - text) : N;
    bool restIsZero = true;
    for (size_t i = length; i < N; ++i) {
        restIsZero = restIsZero && text[i] == 0;
    }
    return ByteTextToJson(std::string(text, restIsZero ? length : N));
}

template <size_t N>
void FixedTextFromJson(const JsonFields& f, const char* key, char (&text)[N]) {
    std::string bytes = f.Text(key);
    if (bytes.size() > N) {
        throw ToolError(f.Where(key) + ": more than " + std::to_string(N) + " bytes");
    }
    std::memset(text, 0, N);
    std::memcpy(text, bytes.data(), bytes.size());
}

void VarTextFromJson(const JsonFields& f, const char* key, TVarLengthField<char, 0, 1>& text) {
    if (f.Has(key)) {
        SetTextBytes(text, f.Text(key));
    }
}

Json RecordToJson(const CPackageInfo& r) {
    return Json{{"id", r.m_dwId},
                {"num2", r.m_dwNum2},
                {"text3", FixedTextToJson(r.m_szText3)},
                {"text4", FixedTextToJson(r.m_szText4)},
                {"num5", r.m_dwNum5},
                {"text6", FixedTextToJson(r.m_szText6)},
                {"exePath", FixedTextToJson(r.m_szExePath)},
                {"num8", r.m_dwNum8},
                {"flag", r.m_byFlag},
                {"num10", r.m_dwNum10},
                {"num11", r.m_dwNum11},
                {"num12", r.m_dwNum12},
                {"num13", r.m_dwNum13},
                {"num14", r.m_dwNum14},
                {"num15", r.m_dwNum15},
                {"num16", r.m_dwNum16},
                {"text17", ByteTextToJson(TextBytes(r.m_strText17))},
                {"text18", ByteTextToJson(TextBytes(r.m_strText18))},
                {"text19", ByteTextToJson(TextBytes(r.m_strText19))},
                {"text20", ByteTextToJson(TextBytes(r.m_strText20))},
                {"num21", r.m_dwNum21},
                {"num22", r.m_dwNum22},
                {"num23", r.m_dwNum23},
                {"num24", r.m_dwNum24},
                {"num25", r.m_dwNum25}};
}

void RecordFromJson(const Json& json, const std::string& where, CPackageInfo& r) {
    JsonFields f(json, where, {"id",    "num2",  "text3",  "text4",  "num5",   "text6",  "exePath",
                               "num8",  "flag",  "num10",  "num11",  "num12",  "num13",  "num14",
                               "num15", "num16", "text17", "text18", "text19", "text20", "num21",
                               "num22", "num23", "num24",  "num25"});
    r.m_dwId = f.U32("id");
    r.m_dwNum2 = f.U32("num2");
    FixedTextFromJson(f, "text3", r.m_szText3);
    FixedTextFromJson(f, "text4", r.m_szText4);
    r.m_dwNum5 = f.U32("num5");
    FixedTextFromJson(f, "text6", r.m_szText6);
    FixedTextFromJson(f, "exePath", r.m_szExePath);
    r.m_dwNum8 = f.U32("num8");
    r.m_byFlag = f.U8("flag");
    r.m_dwNum10 = f.U32("num10");
    r.m_dwNum11 = f.U32("num11");
    r.m_dwNum12 = f.U32("num12");
    r.m_dwNum13 = f.U32("num13");
    r.m_dwNum14 = f.U32("num14");
    r.m_dwNum15 = f.U32("num15");
    r.m_dwNum16 = f.U32("num16");
    VarTextFromJson(f, "text17", r.m_strText17);
    VarTextFromJson(f, "text18", r.m_strText18);
    VarTextFromJson(f, "text19", r.m_strText19);
    VarTextFromJson(f, "text20", r.m_strText20);
    r.m_dwNum21 = f.U32("num21");
    r.m_dwNum22 = f.U32("num22");
    r.m_dwNum23 = f.U32("num23");
    r.m_dwNum24 = f.U32("num24");
    r.m_dwNum25 = f.U32("num25");
}

}  // namespace

Json CatalogToJson(const std::vector<uint8_t>& payload, uint32_t* trailingBytes) {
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
    if (!list.Resize(static_cast<uint32_t>(records.size()))) {
        throw ToolError("catalog: out of memory");
    }
    for (size_t i = 0; i < records.size(); ++i) {
        RecordFromJson(records[i], "catalog.records[" + std::to_string(i) + "]",
                       list[static_cast<uint32_t>(i)]);
    }
    CWritePktStreamData stream(list.GetLength());
    if (list.Write(stream) != 0) {
        throw ToolError("catalog: cannot be encoded");
    }
    return {stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()};
}
