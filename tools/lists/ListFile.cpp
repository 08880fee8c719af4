#include "ListFile.h"

#include "PacketJson.h"
#include "ToolError.h"
#include "protocol/EffectMenuList.h"
#include "protocol/StampText.h"

std::string ListFile::ErrorText() const {
    std::string all;
    for (const std::string& error : errors) {
        all += (all.empty() ? "" : "; ") + error;
    }
    return all;
}

std::string PlainJsonMessage(const std::exception& e) {
    const auto* json = dynamic_cast<const nlohmann::json::exception*>(&e);
    std::string text = json != nullptr ? JsonErrorText(*json) : e.what();
    // The parser's own position ("parse error at line 3, column 7: ") is given by the caller.
    const std::string parseError = "parse error";
    if (text.rfind(parseError, 0) == 0) {
        size_t colon = text.find(": ");
        if (colon != std::string::npos) {
            text.erase(0, colon + 2);
        }
    }
    return text;
}

Json ParseListJson(const std::string& text) {
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The byte the parser stopped at, counted from 1, as a line and a column.
        size_t line = 1;
        size_t column = 1;
        size_t end = std::min<size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
        for (size_t i = 0; i < end; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw ToolError("not valid JSON at line " + std::to_string(line) + ", column " +
                        std::to_string(column) + ": " + PlainJsonMessage(e));
    }
}

ListFile CheckListText(const std::string& text) {
    ListFile list;
    try {
        Json json = ParseListJson(text);
        if (!json.is_object()) {
            throw ToolError("expected a JSON object");
        }
        if (!json.contains("cmd")) {
            json["cmd"] = EffectMenuList::kCmd;
        } else if (json["cmd"] != EffectMenuList::kCmd) {
            // Other packets have a JSON form too (a request is "cmd": 15), but no agent takes
            // them as a list.
            throw ToolError("\"cmd\" is " + json["cmd"].dump() +
                            ", not 16: the file is not an effect-menu list");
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
        std::vector<uint8_t> answer;
        if (!EncodePacketForSend(packet, answer)) {
            throw ToolError("the list cannot be encoded");
        }
        list.entries = packet.m_Data.UsedEntries();
        list.stamp = packet.m_Data.m_stStamp;
        if (answer.size() > kMaxAnswerBytes) {
            list.errors.push_back("the list encodes to " + std::to_string(answer.size()) +
                                  " bytes, more than the " + std::to_string(kMaxAnswerBytes) +
                                  " an agent receives");
        }
        if (list.stamp == Stamp{}) {
            list.warnings.push_back(
                "the stamp is zero: no PC takes this list (orvane-tool list stamp FILE gives it "
                "the current time)");
        } else if (!StampInRange(list.stamp)) {
            list.errors.push_back("the stamp " + StampText(list.stamp) +
                                  " is not a valid date and time");
        }
        if (list.errors.empty()) {
            list.answer = std::move(answer);
        }
    } catch (const ToolError& e) {
        list.errors.push_back(e.what());
    } catch (const std::exception& e) {
        list.errors.push_back(PlainJsonMessage(e));
    }
    return list;
}
