#include "os/posix/RegistryExport.h"

#include <optional>
#include <string>

namespace os {

namespace {

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16LE code units as UTF-8; a lone surrogate becomes U+FFFD, an odd last byte is dropped.
std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    size_t units = bytes.size() / 2;
    auto unitAt = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
    };
    for (size_t i = 0; i < units; ++i) {
        uint32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 &&
            unitAt(i + 1) <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::string Decode(std::string_view file) {
    if (file.starts_with("\xFF\xFE")) {
        return Utf16LeToUtf8(file.substr(2));
    }
    if (file.starts_with("\xEF\xBB\xBF")) {
        file.remove_prefix(3);
    }
    return std::string(file);
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return true;
}

// The name of a value line ("name"=data, with \\ and \" inside the quotes); `line` is left at
// what follows the closing quote.
std::optional<std::string> TakeValueName(std::string_view& line) {
    std::string name;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '"') {
            line.remove_prefix(i + 1);
            return name;
        }
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
        }
        name += line[i];
    }
    return std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Fold(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool ParseDword(std::string_view data, uint32_t& number) {
    constexpr std::string_view kType = "dword:";
    if (data.size() < kType.size() || !EqualsFolded(data.substr(0, kType.size()), kType)) {
        return false;
    }
    std::string_view digits = data.substr(kType.size());
    if (digits.empty() || digits.size() > 8) {
        return false;
    }
    number = 0;
    for (char c : digits) {
        int digit = HexDigit(c);
        if (digit < 0) {
            return false;
        }
        number = number << 4 | static_cast<uint32_t>(digit);
    }
    return true;
}

}  // namespace

bool FindExportedDword(std::string_view file, std::string_view keyPath, std::string_view valueName,
                       uint32_t& value) {
    std::string text = Decode(file);
    std::string_view rest = text;
    bool first = true;
    bool inKey = false;
    bool found = false;
    uint32_t number = 0;
    while (!rest.empty()) {
        size_t eol = rest.find('\n');
        std::string_view line = Trim(rest.substr(0, eol));
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        if (first) {
            if (line != kRegistryExportHeader) {
                return false;
            }
            first = false;
        } else if (line.starts_with('[')) {
            size_t close = line.rfind(']');
            std::string_view key =
                close == std::string_view::npos ? std::string_view() : line.substr(1, close - 1);
            if (key.starts_with('-')) {
                if (EqualsFolded(key.substr(1), keyPath)) {
                    found = false;
                }
                inKey = false;
            } else {
                inKey = EqualsFolded(key, keyPath);
            }
        } else if (inKey && line.starts_with('"')) {
            std::optional<std::string> name = TakeValueName(line);
            line = Trim(line);
            if (!name || !EqualsFolded(*name, valueName) || !line.starts_with('=')) {
                continue;
            }
            // Any other type, a malformed dword and "-" (removal) all leave no dword.
            found = ParseDword(Trim(line.substr(1)), number);
        }
    }
    if (found) {
        value = number;
    }
    return found;
}

}  // namespace os
