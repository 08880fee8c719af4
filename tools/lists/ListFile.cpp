#include "lists/ListFile.h"

#include "common/PacketJson.h"
#include "common/ToolError.h"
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

namespace {

// Far deeper than any list (an entry's ids are four levels down); a file nested deeper is a
// mistake or an attack, and the parser would take long over it.
constexpr int kMaxJsonDepth = 64;

[[noreturn]] void ThrowAt(const std::string& text, size_t end, const std::string& what) {
    // The byte at `end` as a line and a column, counted from 1.
    size_t line = 1;
    size_t column = 1;
    for (size_t i = 0; i < std::min(end, text.size()); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    throw ToolError("not valid JSON at line " + std::to_string(line) + ", column " +
                    std::to_string(column) + ": " + what);
}

// The first byte where arrays and objects nest deeper than kMaxJsonDepth, outside strings; the
// size of the text when they do not.
size_t TooDeepAt(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                return i;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

}  // namespace

Json ParseListJson(const std::string& text) {
    if (size_t at = TooDeepAt(text); at < text.size()) {
        ThrowAt(text, at, "nested more than " + std::to_string(kMaxJsonDepth) + " deep");
    }
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        ThrowAt(text, e.byte > 0 ? e.byte - 1 : 0, PlainJsonMessage(e));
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
