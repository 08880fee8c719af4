#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TempDir.h"
#include "client/Crc32.h"

// Catalog and label-menu payloads laid out by hand at the byte offsets of the file format, so
// that they check the decoders independently of the encoders.
namespace fixtures {

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

inline void PutText(std::vector<uint8_t>& out, const std::string& bytes) {
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

struct Package {
    uint32_t id = 0;
    std::string exePath;  // up to 65 bytes, placed at offset 175
    uint8_t flag = 0;
    std::vector<std::string> texts = {std::string(1, '\0'), std::string(1, '\0'),
                                      std::string(1, '\0'), std::string(1, '\0')};
};

inline std::vector<uint8_t> PackageRecord(const Package& p) {
    std::vector<uint8_t> r(273, 0);
    for (int i = 0; i < 4; ++i) {
        r[static_cast<size_t>(i)] = static_cast<uint8_t>(p.id >> (24 - 8 * i));
    }
    std::copy(p.exePath.begin(), p.exePath.end(), r.begin() + 175);
    r[244] = p.flag;
    r[4 + 3] = 2;    // m_dwNum2, carried
    r[106 + 3] = 5;  // m_dwNum5, carried
    for (const std::string& text : p.texts) {
        PutText(r, text);
    }
    for (uint32_t n = 21; n <= 25; ++n) {
        PutU32(r, n);
    }
    return r;
}

inline std::vector<uint8_t> Catalog(const std::vector<Package>& packages, uint32_t count) {
    std::vector<uint8_t> out;
    PutU32(out, count);
    for (const Package& p : packages) {
        auto r = PackageRecord(p);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

struct Label {
    uint32_t id = 0;
    std::string name;  // the stored bytes, terminator included if wanted
};

inline std::vector<uint8_t> LabelMenu(const std::vector<Label>& labels, bool withExtra = true,
                                      uint32_t cmd = 0x80006002) {
    std::vector<uint8_t> out;
    PutU32(out, 0);
    PutU32(out, cmd);
    PutU32(out, 0);
    PutU32(out, static_cast<uint32_t>(labels.size()));
    for (const Label& l : labels) {
        PutU32(out, 1);
        PutU32(out, l.id);
        PutText(out, l.name);
        out.push_back(4);
        PutU32(out, 5);
        PutText(out, "");
        PutU32(out, 1);  // one attribute: type 3, id 7, value 9
        out.insert(out.end(), {3, 0, 7, 0, 0, 0, 9});
    }
    if (withExtra) {
        PutU32(out, 0xE7);
    }
    return out;
}

// A CRC-trailed data file with that payload.
inline std::vector<uint8_t> WithTrailer(std::vector<uint8_t> payload) {
    uint32_t crc = Crc32(payload.data(), payload.size());
    for (int i = 0; i < 4; ++i) {
        payload.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    return payload;
}

}  // namespace fixtures
