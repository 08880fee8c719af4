#include "common/PacketJson.h"

#include <memory>

#include "common/ByteText.h"
#include "common/RecordJson.h"
#include "common/ToolError.h"
#include "protocol/Commands.h"

// An attribute: its tag, id and the value the tag selects.
template <>
struct JsonKind<CGeneralType> {
    static Json To(const CGeneralType& g) {
        Json j{{"type", g.m_byType}, {"id", g.m_wId}};
        switch (g.m_byType) {
            case 1:
                j["value"] = g.m_byValue;
                break;
            case 2:
                j["value"] = g.m_wValue;
                break;
            case 3:
                j["value"] = g.m_dwValue;
                break;
            default:
                j["value"] = ByteTextToJson(TextBytes(g.m_strValue));
                break;
        }
        return j;
    }
    static void From(const Json& json, const std::string& where, CGeneralType& g) {
        JsonFields f(json, where, {"type", "id", "value"});
        g.m_byType = f.U8("type");
        g.m_wId = f.U16("id");
        switch (g.m_byType) {
            case 1:
                g.m_byValue = f.U8("value");
                break;
            case 2:
                g.m_wValue = f.U16("value");
                break;
            case 3:
                g.m_dwValue = f.U32("value");
                break;
            case 4:
                SetTextBytes(g.m_strValue, f.Text("value"));
                break;
            default:
                throw ToolError(f.Where("type") + ": " + std::to_string(g.m_byType) +
                                " has no encoding (1 to 4)");
        }
    }
};

namespace {

constexpr std::initializer_list<const char*> kHeadFields = {"cmd", "reserved", "length"};

Json HeadToJson(const CPacketHead& head) {
    return Json{
        {"cmd", head.m_dwCmd}, {"reserved", head.m_dwReserved}, {"length", head.m_dwLength}};
}

// --- decoding ---------------------------------------------------------------------------------

// A packet of one record: the head, then the record's fields.
template <typename T, uint32_t N>
Json ToJson(const COneDataPacket<T, N>& packet) {
    Json j = HeadToJson(packet);
    FieldsToJson(packet.m_Data, j);
    return j;
}

// The count is shown only where the entries do not tell it.
Json ToJson(const EffectMenuListPacket& packet) {
    const EffectMenuList& list = packet.m_Data;
    Json j = HeadToJson(packet);
    FieldsToJson(list, j);
    if (list.m_nCount == list.UsedEntries()) {
        j.erase("count");
    }
    Json entries = Json::array();
    for (int32_t i = 0; i < list.UsedEntries(); ++i) {
        entries.push_back(RecordToJson(list.m_arrEntry[static_cast<size_t>(i)]));
    }
    j["entries"] = entries;
    return j;
}

Json ToJson(const CPktQueryLabelMenuAck& ack) {
    Json j = HeadToJson(ack);
    Json units = Json::array();
    for (uint32_t i = 0; i < ack.m_arrUnit.GetCount(); ++i) {
        units.push_back(RecordToJson(ack.m_arrUnit[i]));
    }
    j["units"] = units;
    j["extra"] = ack.m_dwExtra;
    return j;
}

// Why a payload did not decode, beyond its being cut short.
template <typename Packet>
void ExplainDecodeFailure(const Packet&) {}

void ExplainDecodeFailure(const EffectMenuListPacket& packet) {
    if (packet.m_Data.m_nCount > EffectMenuList::kMaxEntries) {
        throw ToolError("packet: effect-menu count " + std::to_string(packet.m_Data.m_nCount) +
                        " is above 16");
    }
}

// The packet of the row's command in `bytes`, whose head is known to carry it; `trailing` gets
// the number of bytes left over after it.
template <typename Packet>
Json DecodeToJson(const Command<Packet>& row, const std::vector<uint8_t>& bytes,
                  uint32_t& trailing) {
    CReadPktStreamData stream(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CPacketHead head;
    head.Decode(stream);
    auto packet = std::make_unique<Packet>(head);
    if (packet->Decode(stream) != 0) {
        ExplainDecodeFailure(*packet);
        throw ToolError(std::string("packet: truncated ") + row.name);
    }
    trailing = stream.GetRoom();
    return ToJson(*packet);
}

// The label menu decodes its own head.
Json DecodeToJson(const Command<CPktQueryLabelMenuAck>&, const std::vector<uint8_t>& bytes,
                  uint32_t& trailing) {
    return LabelMenuPacketToJson(bytes, &trailing);
}

// --- encoding ---------------------------------------------------------------------------------

void EffectMenuListFromJson(const JsonFields& f, EffectMenuList& list) {
    const Json& entries = f.Array("entries");
    if (entries.size() > EffectMenuList::kMaxEntries) {
        throw ToolError(f.Where("entries") + ": more than 16 entries");
    }
    list.Clear();
    FieldsFromJson(f, list);
    if (!f.Has("count")) {
        list.m_nCount = static_cast<int32_t>(entries.size());
    }
    if (list.m_nCount > EffectMenuList::kMaxEntries) {
        throw ToolError(f.Where("count") + ": " + std::to_string(list.m_nCount) + " is above 16");
    }
    if (static_cast<size_t>(list.UsedEntries()) != entries.size()) {
        throw ToolError(f.Where("count") + ": " + std::to_string(list.m_nCount) + " but " +
                        std::to_string(entries.size()) + " entries given");
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        RecordFromJson(entries[i], f.Where("entries") + "[" + std::to_string(i) + "]",
                       list.m_arrEntry[i]);
    }
}

void LabelMenuFromJson(const JsonFields& f, CPktQueryLabelMenuAck& ack) {
    const Json& units = f.Array("units");
    if (!ack.m_arrUnit.Resize(static_cast<uint32_t>(units.size()))) {
        throw ToolError(f.Where("units") + ": out of memory");
    }
    for (size_t i = 0; i < units.size(); ++i) {
        RecordFromJson(units[i], f.Where("units") + "[" + std::to_string(i) + "]",
                       ack.m_arrUnit[static_cast<uint32_t>(i)]);
    }
    ack.m_dwExtra = f.U32("extra");
}

// The head's fields, set once the payload is in place: the length is the encoded size unless the
// JSON gives one.
template <typename P>
std::unique_ptr<CPacketHead> WithHead(const JsonFields& f, std::unique_ptr<P> packet) {
    packet->m_dwReserved = f.U32("reserved");
    packet->m_dwLength = f.Has("length") ? f.U32("length") : packet->GetLength();
    return packet;
}

std::unique_ptr<CPacketHead> LabelMenuPacketOfJson(const Json& json) {
    JsonFields f(json, "packet", {"cmd", "reserved", "length", "units", "extra"});
    auto p = std::make_unique<CPktQueryLabelMenuAck>();
    if (f.Has("cmd")) {
        p->m_dwCmd = f.U32("cmd");
    }
    LabelMenuFromJson(f, *p);
    return WithHead(f, std::move(p));
}

std::vector<uint8_t> Encode(const CPacketHead& packet) {
    std::vector<uint8_t> out;
    if (!EncodePacket(packet, out)) {
        throw ToolError("packet: cannot be encoded");
    }
    return out;
}

// A packet of one record, from the head's fields and the record's.
template <typename Packet>
std::unique_ptr<CPacketHead> PacketOfJsonAs(const Command<Packet>&, const Json& json) {
    using Record = decltype(Packet::m_Data);
    JsonFields f(json, "packet", FieldNames<Record>(kHeadFields));
    auto p = std::make_unique<Packet>();
    FieldsFromJson(f, p->m_Data);
    return WithHead(f, std::move(p));
}

std::unique_ptr<CPacketHead> PacketOfJsonAs(const Command<EffectMenuListPacket>&,
                                            const Json& json) {
    std::vector<const char*> known = FieldNames<EffectMenuList>(kHeadFields);
    known.push_back("entries");
    JsonFields f(json, "packet", known);
    auto p = std::make_unique<EffectMenuListPacket>();
    EffectMenuListFromJson(f, p->m_Data);
    return WithHead(f, std::move(p));
}

std::unique_ptr<CPacketHead> PacketOfJsonAs(const Command<CPktQueryLabelMenuAck>&,
                                            const Json& json) {
    return LabelMenuPacketOfJson(json);
}

std::unique_ptr<CPacketHead> PacketOfJson(const Json& json) {
    if (!json.is_object() || !json.contains("cmd")) {
        throw ToolError("packet: expected an object with \"cmd\"");
    }
    const Json& cmd = json["cmd"];
    uint64_t command = cmd.is_number_unsigned() ? cmd.get<uint64_t>() : 0;
    std::unique_ptr<CPacketHead> packet;
    if (command > 0xFFFFFFFFu || !WithCommand(static_cast<uint32_t>(command), [&](const auto& row) {
            packet = PacketOfJsonAs(row, json);
        })) {
        throw ToolError("packet.cmd: unknown command " + cmd.dump() +
                        " (known: " + CommandNumbers() + ")");
    }
    return packet;
}

}  // namespace

Json PacketToJson(const std::vector<uint8_t>& bytes, uint32_t* trailingBytes) {
    if (bytes.size() > 0xFFFFFFFFu) {
        throw ToolError("packet: larger than 4 GiB");
    }
    auto size = static_cast<uint32_t>(bytes.size());
    CReadPktStreamData stream(bytes.data(), size);
    CPacketHead head;
    if (head.Decode(stream) != 0) {
        throw ToolError("packet: truncated head (" + std::to_string(size) + " of 12 bytes)");
    }
    Json json;
    uint32_t trailing = 0;
    if (!WithCommand(head.m_dwCmd,
                     [&](const auto& row) { json = DecodeToJson(row, bytes, trailing); })) {
        throw ToolError("packet: unknown command " + std::to_string(head.m_dwCmd));
    }
    if (trailingBytes != nullptr) {
        *trailingBytes = trailing;
    }
    return json;
}

std::vector<uint8_t> PacketFromJson(const Json& json) {
    return Encode(*PacketOfJson(json));
}

Json LabelMenuPacketToJson(const std::vector<uint8_t>& bytes, uint32_t* trailingBytes) {
    if (bytes.size() > 0xFFFFFFFFu) {
        throw ToolError("packet: larger than 4 GiB");
    }
    auto size = static_cast<uint32_t>(bytes.size());
    CReadPktStreamData stream(bytes.data(), size);
    auto p = std::make_unique<CPktQueryLabelMenuAck>();
    if (p->Decode(stream) != 0) {
        throw ToolError("label menu: truncated, or an attribute type outside 1 to 4");
    }
    if (trailingBytes != nullptr) {
        *trailingBytes = stream.GetRoom();
    }
    return ToJson(*p);
}

std::vector<uint8_t> LabelMenuPacketFromJson(const Json& json) {
    if (!json.is_object()) {
        throw ToolError("packet: expected an object");
    }
    return Encode(*LabelMenuPacketOfJson(json));
}
