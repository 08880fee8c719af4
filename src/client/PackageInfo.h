#pragma once

#include <cstdint>

#include "BasePlatform/Packet.h"
#include "BasePlatform/VarLengthField.h"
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
        // Fields 1 to 16, the four texts, then fields 21 to 25. A text's length is found only
        // through the lengths before it, so those loads are made one after the other with
        // nothing between them but the running total of the lengths; the fixed fields are
        // constant offsets. A total within room - kMinWireSize keeps every later field inside.
        constexpr uint32_t kFixedHead =
            4 + 4 + kShortText + kLongText + 4 + kLongText + kLongText + 4 + 1 + 7 * 4;
        static_assert(kMinWireSize == kFixedHead + 4 * 4 + 5 * 4);
        if (room < kMinWireSize) {
            return 0;
        }
        const uint64_t limit = room - kMinWireSize;
        uint64_t texts = 0;
        for (uint32_t text = 0; text < 4; ++text) {
            texts += LoadBe32(record + kFixedHead + 4 * text + texts);
            if (texts > limit) {
                return 0;
            }
        }
        id = LoadBe32(record);
        return static_cast<uint32_t>(kMinWireSize + texts);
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
};
