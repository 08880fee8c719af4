#include "orvane-tool/DataFileIo.h"

#include <cstdio>
#include <string>

#include "client/CRCChkFile.h"
#include "client/Crc32.h"
#include "common/ToolError.h"

std::vector<uint8_t> WrapDataFile(std::vector<uint8_t> payload) {
    uint8_t trailer[CCRCChkFile::kTrailerSize];
    StoreCrcTrailer(Crc32(payload.data(), payload.size()), trailer);
    payload.insert(payload.end(), trailer, trailer + sizeof trailer);
    return payload;
}

std::vector<uint8_t> UnwrapDataFile(std::vector<uint8_t> file, bool& matches) {
    // Without this check the subtraction below would wrap around. A file of exactly 4 bytes passes
    // and has an empty payload.
    if (file.size() < CCRCChkFile::kTrailerSize) {
        throw ToolError("data file: " + std::to_string(file.size()) +
                        " bytes, shorter than the 4-byte trailer");
    }
    size_t payload = file.size() - CCRCChkFile::kTrailerSize;
    uint32_t stored = LoadCrcTrailer(file.data() + payload);
    // The sum covers the bytes before the trailer, just as WrapDataFile computes it before
    // appending.
    uint32_t actual = Crc32(file.data(), payload);
    matches = stored == actual;
    if (!matches) {
        std::fprintf(stderr,
                     "orvane-tool: data file: trailer 0x%08X does not match the payload's "
                     "CRC-32 0x%08X\n",
                     stored, actual);
    }
    // The trailer is cut off whether or not it matched; the caller learns the difference from
    // matches.
    file.resize(payload);
    return file;
}
