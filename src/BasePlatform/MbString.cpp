/*
 * Searches and compares zero-terminated texts one character at a time, a character being one or
 * two bytes as the code page says. CharAt alone decides the width, and each loop steps by it, so a
 * trail byte is not taken for a character. The ready-made code pages are built on first use and
 * then shared.
 */
#include "BasePlatform/MbString.h"

#include <algorithm>
#include <cstring>

#include "osbase/CodePage.h"

namespace {

// The character at `p`: its value and its width in bytes.
struct MbChar {
    unsigned value;
    size_t width;
};

MbChar CharAt(const char* p, const CCodePage& page) {
    auto lead = static_cast<unsigned char>(p[0]);
    // A lead byte before the terminator counts as one byte wide; otherwise a step of two would
    // jump over the zero and read past the text.
    if (page.IsLeadByte(lead) && p[1] != '\0') {
        // The lead byte is the high half: 0xD3 0xCE gives 0xD3CE.
        return {(unsigned{lead} << 8) | static_cast<unsigned char>(p[1]), 2};
    }
    return {lead, 1};
}

unsigned FoldAscii(unsigned value) {
    return value >= 'A' && value <= 'Z' ? value + ('a' - 'A') : value;
}

template <typename Fold>
int Compare(const char* a, const char* b, const CCodePage& page, Fold fold) {
    for (;;) {
        MbChar ca = CharAt(a, page);
        MbChar cb = CharAt(b, page);
        unsigned va = fold(ca.value);
        unsigned vb = fold(cb.value);
        if (va != vb) {
            return va < vb ? -1 : 1;
        }
        // Both texts end here, as the values are equal. A shorter text differs earlier: "ab"
        // against "abc" compares 0 with 'c' and gives -1.
        if (va == 0) {
            return 0;
        }
        a += ca.width;
        b += cb.width;
    }
}

}  // namespace

const CCodePage& CCodePage::System() {
    static const CCodePage page = FromPredicate(os::IsAnsiLeadByte);
    return page;
}

const CCodePage& CCodePage::Dbcs936() {
    static const CCodePage page =
        FromPredicate([](unsigned char b) { return b >= 0x81 && b <= 0xFE; });
    return page;
}

const CCodePage& CCodePage::SingleByte() {
    static const CCodePage page = FromPredicate([](unsigned char) { return false; });
    return page;
}

const char* MbsStr(const char* text, const char* sub, const CCodePage& page) {
    size_t length = std::strlen(sub);
    for (const char* p = text;;) {
        // strncmp stops at the text's zero, so it does not read beyond it.
        if (std::strncmp(p, sub, length) == 0) {
            return p;
        }
        MbChar c = CharAt(p, page);
        if (c.value == 0) {
            return nullptr;
        }
        p += c.width;
    }
}

const char* MbsRChr(const char* text, unsigned char byte, const CCodePage& page) {
    const char* found = nullptr;
    for (const char* p = text;;) {
        MbChar c = CharAt(p, page);
        if (c.width == 1 && c.value == byte) {
            found = p;
        }
        if (c.value == 0) {
            return found;
        }
        p += c.width;
    }
}

int MbsCmp(const char* a, const char* b, const CCodePage& page) {
    return Compare(a, b, page, [](unsigned v) { return v; });
}

int MbsICmp(const char* a, const char* b, const CCodePage& page) {
    return Compare(a, b, page, FoldAscii);
}
