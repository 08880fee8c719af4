#include "config/CfgSyntax.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The body of the first "[OrvaneDetect]" section: after the header, up to the next "[".
CString SectionBody(const char* text, const CCodePage& page) {
    const char* header = MbsStr(text, kCfgSectionHeader, page);
    if (header == nullptr) {
        return {};
    }
    const char* body = header + std::strlen(kCfgSectionHeader);
    const char* end = MbsStr(body, "[", page);
    return end == nullptr ? CString(body) : CString(body, end);
}

}  // namespace

CString GetSectionText(const CString& text, const CCodePage& page) {
    const char* header = MbsStr(text.c_str(), kCfgSectionHeader, page);
    if (header == nullptr) {
        return {};
    }
    // From the header's closing ']' on, so that the header's own '[' does not end it.
    const char* end = MbsStr(header + std::strlen(kCfgSectionHeader) - 1, "[", page);
    return end == nullptr ? CString(header) : CString(header, end);
}

CString GetKeyValue(const CString& section, const CString& key, const CCodePage& page) {
    CString body = SectionBody(section.c_str(), page);
    const char* found = MbsStr(body.c_str(), key.c_str(), page);
    if (found == nullptr) {
        return {};
    }
    const char* value = found + std::strlen(key.c_str());
    const char* end = MbsStr(value, "\r\n", page);
    return end == nullptr ? CString(value) : CString(value, end);
}

int SplitString(const CString& text, const CString& separator, std::vector<CString>& pieces,
                const CCodePage& page) {
    pieces.clear();
    const char* from = text.c_str();
    size_t length = std::strlen(separator.c_str());
    // An empty separator would be found at every place without moving on.
    if (length > 0) {
        while (const char* found = MbsStr(from, separator.c_str(), page)) {
            pieces.emplace_back(from, found);
            from = found + length;
        }
    }
    pieces.emplace_back(from);
    return static_cast<int>(pieces.size());
}

bool IsAllDigits(const CString& text) {
    for (const char* p = text.c_str(); *p != '\0'; ++p) {
        if (!IsDigit(*p)) {
            return false;
        }
    }
    return true;
}

int32_t StrToLong32(const CString& text) {
    const char* p = text.c_str();
    while (IsSpace(*p)) {
        ++p;
    }
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    // Saturates at 2^31, which is the end of the range for a negative number, one past it for a
    // positive one.
    constexpr int64_t kLimit = int64_t{1} << 31;
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = std::min(value * 10 + (*p - '0'), kLimit);
    }
    return static_cast<int32_t>(negative ? -value : std::min(value, kLimit - 1));
}
