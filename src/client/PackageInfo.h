#pragma once

#include <cstdint>

#include "BasePlatform/Packet.h"
#include "BasePlatform/VarLengthField.h"
#include "BasePlatform/WireRecord.h"
#include "image/ByteOrder.h"

// One package (game or application) of the café client's catalog. Only the id, the executable
// path and the flag mean anything to the module; every other field is carried unchanged.
class CPackageInfo {
public:
    static constexpr const char* kClassName = "CPackageInfo";
    static constexpr uint32_t kMinWireSize = 309;
    static constexpr uint32_t kShortText = 33;  // 32 characters and the terminating zero
    static constexpr uint32_t kLongText = 65;   // 64 characters and the terminating zero
    static constexpr uint8_t kFlagNotWatched = 0xFF;

    // Numbers 0, fixed texts all zero, variable texts a single zero byte.
    CPackageInfo();
    // Copies cut each fixed text at its first zero, or at 32 or 64 characters, and always end it
    // within its array.
    CPackageInfo(const CPackageInfo& other);
    CPackageInfo& operator=(const CPackageInfo& other);

    uint32_t GetLength() const;
    int Read(CReadPktStreamData& stream);
    int Write(CWritePktStreamData& stream) const;
    // The size of the encoded record at `record`, of which `room` bytes are there, and its id;
    // 0 when the record does not fit. It accepts exactly the records that Read accepts, short of
    // memory, without allocating: a catalog indexes its file with it and decodes a record only
    // when it is looked up.
    static uint32_t WireSize(const uint8_t* record, uint32_t room, uint32_t& id) {
        uint32_t size = WireSizeAt<CPackageInfo>(record, room);
        if (size != 0) {
            id = LoadBe32(record);  // the id leads the record
        }
        return size;
    }
    // Decodes a record that WireSize has accepted. Memory cannot make it fail: a variable text that
    // cannot be allocated is left empty, as a copy leaves it, so a lookup still gives the id, the
    // path and the flag.
    void ReadAccepted(CReadPktStreamData& stream);

    uint32_t m_dwId = 0;
    uint32_t m_dwNum2 = 0;
    char m_szText3[kShortText] = {};
    char m_szText4[kLongText] = {};
    uint32_t m_dwNum5 = 0;
    char m_szText6[kLongText] = {};
    char m_szExePath[kLongText] = {};
    uint32_t m_dwNum8 = 0;
    uint8_t m_byFlag = 0;
    uint32_t m_dwNum10 = 0;
    uint32_t m_dwNum11 = 0;
    uint32_t m_dwNum12 = 0;
    uint32_t m_dwNum13 = 0;
    uint32_t m_dwNum14 = 0;
    uint32_t m_dwNum15 = 0;
    uint32_t m_dwNum16 = 0;
    TVarLengthField<char, 0, 1> m_strText17;
    TVarLengthField<char, 0, 1> m_strText18;
    TVarLengthField<char, 0, 1> m_strText19;
    TVarLengthField<char, 0, 1> m_strText20;
    uint32_t m_dwNum21 = 0;
    uint32_t m_dwNum22 = 0;
    uint32_t m_dwNum23 = 0;
    uint32_t m_dwNum24 = 0;
    uint32_t m_dwNum25 = 0;

    // The wire layout: every member in order, with its name in the tools' JSON.
    static constexpr auto Fields() {
        using R = CPackageInfo;
        return std::tuple{
            WireField(&R::m_dwId, "id"),           WireField(&R::m_dwNum2, "num2"),
            WireField(&R::m_szText3, "text3"),     WireField(&R::m_szText4, "text4"),
            WireField(&R::m_dwNum5, "num5"),       WireField(&R::m_szText6, "text6"),
            WireField(&R::m_szExePath, "exePath"), WireField(&R::m_dwNum8, "num8"),
            WireField(&R::m_byFlag, "flag"),       WireField(&R::m_dwNum10, "num10"),
            WireField(&R::m_dwNum11, "num11"),     WireField(&R::m_dwNum12, "num12"),
            WireField(&R::m_dwNum13, "num13"),     WireField(&R::m_dwNum14, "num14"),
            WireField(&R::m_dwNum15, "num15"),     WireField(&R::m_dwNum16, "num16"),
            WireField(&R::m_strText17, "text17"),  WireField(&R::m_strText18, "text18"),
            WireField(&R::m_strText19, "text19"),  WireField(&R::m_strText20, "text20"),
            WireField(&R::m_dwNum21, "num21"),     WireField(&R::m_dwNum22, "num22"),
            WireField(&R::m_dwNum23, "num23"),     WireField(&R::m_dwNum24, "num24"),
            WireField(&R::m_dwNum25, "num25")};
    }
};

static_assert(MinWireSize<CPackageInfo>() == CPackageInfo::kMinWireSize);
