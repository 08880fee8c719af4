// The text of a list file, judged by the rules the report server serves by: a list that passes
// encodes to an answer an agent takes as it is (command 16, at most 8192 bytes, the head length
// its size, the stamp a real time or zero); one that does not has an error and no answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Require.h"
#include "lists/ListFile.h"
#include "protocol/EffectMenuList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ListFile list = CheckListText(std::string(reinterpret_cast<const char*>(data), size));
    Require(list.Good() != list.answer.empty(), "an answer exactly when there is no error");
    if (!list.Good()) {
        return 0;
    }
    Require(list.answer.size() <= kMaxAnswerBytes, "an answer fits in what an agent receives");
    CReadPktStreamData stream(list.answer.data(), static_cast<uint32_t>(list.answer.size()));
    CPacketHead head;
    Require(head.Decode(stream) == 0 && head.m_dwCmd == EffectMenuList::kCmd &&
                head.m_dwLength == list.answer.size(),
            "the answer's head says command 16 and its size");
    EffectMenuListPacket packet(head);
    Require(packet.Decode(stream) == 0, "the answer decodes");
    Require(packet.m_Data.m_stStamp == list.stamp, "the answer carries the list's stamp");
    Require(list.stamp == Stamp{} || StampInRange(list.stamp), "the stamp is a real time");
    return 0;
}
