/*
 * Converts text fields between raw bytes, JSON and the platform's variable-length field without
 * losing a byte. ByteTextToJson lets IsValidUtf8 choose between a plain string and the hex form,
 * and ByteTextFromJson accepts both. TextBytes and SetTextBytes connect the same byte strings to
 * the stored fields.
 */
#include "common/ByteText.h"

#include "common/ToolError.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(bytes[i]);
        size_t len;
        uint32_t cp;
        if (b < 0x80) {
            ++i;
            // C0 and C1 are left out because they could only start overlong two-byte forms, so the
            // overlong test below needs just lengths 3 and 4.
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07u;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid, and the loop below must not read
        // past it.
        if (i + len > n) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 =
            // 0xE9.
            cp = (cp << 6) | (c & 0x3Fu);
        }
        bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, ED A0 80 to the
        // surrogate 0xD800, and F4 90 80 80 to 0x110000.
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

nlohmann::ordered_json ByteTextToJson(const std::string& bytes) {
    if (IsValidUtf8(bytes)) {
        return bytes;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return nlohmann::ordered_json{{"hex", hex}};
}

std::string ByteTextFromJson(const nlohmann::ordered_json& value, const std::string& field) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    // The order matters: the key must be known to exist before the const value is indexed with it.
    if (!value.is_object() || value.size() != 1 || !value.contains("hex") ||
        !value["hex"].is_string()) {
        throw ToolError(field + ": a text is a string or {\"hex\": \"...\"}");
    }
    std::string bytes;
    // The first digit of a pair waiting for its second, or -1 between pairs. Spaces leave it
    // alone, so they may even split a pair.
    int high = -1;
    for (char c : value["hex"].get<std::string>()) {
        if (c == ' ') {
            continue;
        }
        int digit = HexDigit(c);
        if (digit < 0) {
            throw ToolError(field + ": bad hex digit '" + std::string(1, c) + "'");
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes += static_cast<char>((high << 4) | digit);
            high = -1;
        }
    }
    if (high >= 0) {
        throw ToolError(field + ": odd number of hex digits");
    }
    return bytes;
}

std::string TextBytes(const TVarLengthField<char, 0, 1>& field) {
    return field.GetData() == nullptr ? std::string()
                                      : std::string(field.GetData(), field.GetCount());
}

void SetTextBytes(TVarLengthField<char, 0, 1>& field, const std::string& bytes) {
    // Checked before the cast to 32 bits, which would otherwise silently shorten a huge text.
    if (bytes.size() > 0xFFFFFFF0u) {
        throw ToolError("text too long");
    }
    field.Data(static_cast<uint32_t>(bytes.size()), bytes.data());
    // An empty text may leave the field null, which TextBytes reads back as empty; for other texts
    // null is taken as a failed allocation.
    if (!bytes.empty() && field.GetData() == nullptr) {
        throw ToolError("out of memory");
    }
}
