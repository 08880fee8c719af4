#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The text type: 8-bit strings in the system's ANSI code page, with value semantics.
using CString = std::string;

// A code page as the multibyte text helpers see it: which bytes are lead bytes.
class CCodePage {
public:
    static const CCodePage& System();
    static const CCodePage& Dbcs936();
    static const CCodePage& SingleByte();

    bool IsLeadByte(unsigned char byte) const { return m_lead[byte]; }

    template <typename Predicate>
    static CCodePage FromPredicate(Predicate isLead) {
        CCodePage page;
        for (unsigned b = 0; b < 256; ++b) {
            page.m_lead[b] = isLead(static_cast<unsigned char>(b));
        }
        return page;
    }

private:
    std::array<bool, 256> m_lead{};
};

// Multibyte-aware helpers over zero-terminated texts, in the manner of _mbsstr, _mbsrchr, _mbscmp
// and _mbsicmp: the trail byte of a double-byte character is never a character of its own. A
// lead byte right before the terminating zero stands alone.

// The first place in `text` where the bytes of `sub` follow, counting only places where a
// character starts, or null; an empty `sub` is found at the start.
const char* MbsStr(const char* text, const char* sub, const CCodePage& page = CCodePage::System());
// The last single-byte character equal to `byte`, or null; `byte` 0 finds the terminator.
const char* MbsRChr(const char* text, unsigned char byte,
                    const CCodePage& page = CCodePage::System());
// Character by character: <0, 0 or >0. A double-byte character orders above every single byte.
int MbsCmp(const char* a, const char* b, const CCodePage& page = CCodePage::System());
// As MbsCmp, with the single-byte letters A to Z compared as a to z.
int MbsICmp(const char* a, const char* b, const CCodePage& page = CCodePage::System());
