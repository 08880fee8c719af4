#include "ListAnswer.h"

#include "PacketJson.h"
#include "ToolError.h"
#include "protocol/EffectMenuList.h"

ListAnswer EncodeListAnswer(const std::string& jsonText) {
    Json json = Json::parse(jsonText, nullptr, false);
    if (json.is_discarded()) {
        throw ToolError("not valid JSON");
    }
    if (!json.is_object()) {
        throw ToolError("expected a JSON object");
    }
    if (!json.contains("cmd")) {
        json["cmd"] = EffectMenuList::kCmd;
    } else if (json["cmd"] != EffectMenuList::kCmd) {
        throw ToolError("\"cmd\" is not 16 (an effect-menu list)");
    }
    // The JSON form is encoded once and decoded back, so that the answer is built the way an
    // agent builds its own: from the packet object, with the length set for sending.
    std::vector<uint8_t> encoded = PacketFromJson(json);
    CReadPktStreamData stream(encoded.data(), static_cast<uint32_t>(encoded.size()));
    CPacketHead head;
    if (head.Decode(stream) != 0) {
        throw ToolError("the list does not decode");
    }
    EffectMenuListPacket packet(head);
    if (packet.Decode(stream) != 0) {
        throw ToolError("the list does not decode");
    }
    ListAnswer answer;
    if (!EncodePacketForSend(packet, answer.bytes)) {
        throw ToolError("the list cannot be encoded");
    }
    if (answer.bytes.size() > kMaxAnswerBytes) {
        throw ToolError("the list encodes to " + std::to_string(answer.bytes.size()) +
                        " bytes, more than the " + std::to_string(kMaxAnswerBytes) +
                        " an agent receives");
    }
    answer.entries = packet.m_Data.UsedEntries();
    return answer;
}
