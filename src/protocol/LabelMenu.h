#pragma once

#include <cstdint>

#include "BasePlatform/PacketHead.h"
#include "BasePlatform/VarLengthField.h"
#include "BasePlatform/WireRecord.h"

// One typed attribute of a label unit: a tag (1 to 4) selects which value travels.
class CGeneralType {
public:
    static constexpr const char* kClassName = "CGeneralType";
    static constexpr uint32_t kMinWireSize = 4;

    uint8_t m_byType = 0;
    uint16_t m_wId = 0;
    uint8_t m_byValue = 0;
    uint16_t m_wValue = 0;
    uint32_t m_dwValue = 0;
    TVarLengthField<char, 0, 1> m_strValue;

    // Tag and id (3 bytes) plus the value; a tag outside 1 to 4 has no encoding.
    uint32_t GetLength() const;
    int Read(CReadPktStreamData& stream);
    int Write(CWritePktStreamData& stream) const;
};

// One label (menu class) of the café client.
class CLabelMenuUnit {
public:
    static constexpr const char* kClassName = "CLabelMenuUnit";
    static constexpr uint32_t kMinWireSize = 25;

    uint32_t m_dwLabelNum1 = 0;
    uint32_t m_dwLabelId = 0;
    TVarLengthField<char, 0, 1> m_strLabelName;
    uint8_t m_byLabelNum4 = 0;
    uint32_t m_dwLabelNum5 = 0;
    TVarLengthField<char, 0, 1> m_strLabelText6;
    TVarLengthField<CGeneralType, 0, 0> m_arrGeneral;

    static constexpr auto Fields() {
        using R = CLabelMenuUnit;
        return std::tuple{WireField(&R::m_dwLabelNum1, "labelNum1"),
                          WireField(&R::m_dwLabelId, "labelId"),
                          WireField(&R::m_strLabelName, "labelName"),
                          WireField(&R::m_byLabelNum4, "labelNum4"),
                          WireField(&R::m_dwLabelNum5, "labelNum5"),
                          WireField(&R::m_strLabelText6, "labelText6"),
                          WireField(&R::m_arrGeneral, "general")};
    }

    uint32_t GetLength() const;
    int Read(CReadPktStreamData& stream);
    int Write(CWritePktStreamData& stream) const;
};

static_assert(MinWireSize<CLabelMenuUnit>() == CLabelMenuUnit::kMinWireSize);

// Command 0x80006002: the label-menu reply. The café client's label-menu file is the encoding of
// one such packet. Unlike COneDataPacket, it decodes its own head.
class CPktQueryLabelMenuAck : public CPacketHead {
public:
    static constexpr uint32_t kCmd = 0x80006002;

    CPktQueryLabelMenuAck() { m_dwCmd = kCmd; }

    uint32_t GetLength() const override;
    int Decode(CReadPktStreamData& stream) override;
    int Encode(CWritePktStreamData& stream) const override;

    TVarLengthField<CLabelMenuUnit, 0, 0> m_arrUnit;
    uint32_t m_dwExtra = 0;
};
