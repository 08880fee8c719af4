// The label-menu file: one label-menu reply packet, decoded with its head as the label map's load
// does. A packet that decodes must encode back to exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Require.h"
#include "protocol/LabelMenu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > std::numeric_limits<uint32_t>::max()) {
        return 0;
    }
    CReadPktStreamData stream(data, static_cast<uint32_t>(size));
    CPktQueryLabelMenuAck ack;
    if (ack.Decode(stream) != 0) {
        return 0;
    }
    const uint32_t consumed = stream.GetOffset();
    Require(ack.GetLength() == consumed, "the length is what was read");
    CWritePktStreamData out(consumed);
    Require(out.GetSize() == consumed && ack.Encode(out) == 0 && out.GetOffset() == consumed &&
                std::memcmp(out.GetBuffer(), data, consumed) == 0,
            "the packet encodes back to its bytes");
    // Names are read as texts up to their first zero, never past their count.
    for (uint32_t i = 0; i < ack.m_arrUnit.GetCount(); ++i) {
        const CLabelMenuUnit& unit = ack.m_arrUnit[i];
        Require(unit.m_strLabelName.Text().size() <= unit.m_strLabelName.GetCount(),
                "a name lies within its count");
    }
    return 0;
}
