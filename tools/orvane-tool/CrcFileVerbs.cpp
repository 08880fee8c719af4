#include <cstdio>

#include "ToolError.h"
#include "ToolIo.h"
#include "Verbs.h"
#include "client/CRCChkFile.h"
#include "client/Crc32.h"

int CrcFileWrap(const std::vector<std::string>& args) {
    std::vector<uint8_t> bytes = ReadInput(InputArg(args));
    uint8_t trailer[CCRCChkFile::kTrailerSize];
    StoreCrcTrailer(Crc32(bytes.data(), bytes.size()), trailer);
    bytes.insert(bytes.end(), trailer, trailer + sizeof trailer);
    WriteOutput(bytes);
    return 0;
}

int CrcFileUnwrap(const std::vector<std::string>& args) {
    std::vector<uint8_t> bytes = ReadInput(InputArg(args));
    if (bytes.size() < CCRCChkFile::kTrailerSize) {
        throw ToolError("crcfile: " + std::to_string(bytes.size()) +
                        " bytes, shorter than the 4-byte trailer");
    }
    size_t payload = bytes.size() - CCRCChkFile::kTrailerSize;
    uint32_t stored = LoadCrcTrailer(bytes.data() + payload);
    uint32_t actual = Crc32(bytes.data(), payload);
    bytes.resize(payload);
    WriteOutput(bytes);
    if (stored != actual) {
        std::fprintf(stderr,
                     "orvane-tool: crcfile: trailer 0x%08X does not match the payload's CRC-32 "
                     "0x%08X\n",
                     stored, actual);
        return 3;
    }
    return 0;
}
