/*
 * Keeps the four-byte trailer out of callers' sight: the reported length leaves it out, reading
 * consumes it after the payload, and writing appends it.
 */
#include "client/CRCChkFile.h"

#include "client/Crc32.h"

uint64_t CCRCChkFile::GetLength() const {
    uint64_t length = CFileEx::GetLength();
    // A 10-byte file gives 6; a 3-byte one gives 3, so the unsigned subtraction cannot wrap.
    return length >= kTrailerSize ? length - kTrailerSize : length;
}

uint32_t CCRCChkFile::Read(void* buffer, uint32_t count) {
    if (ReadNoThrow(buffer, count) != count) {
        return 0;
    }
    uint8_t trailer[kTrailerSize];
    if (ReadNoThrow(trailer, kTrailerSize) != kTrailerSize) {
        return 0;
    }
    return count;
}

bool CCRCChkFile::Write(const void* buffer, uint32_t count) {
    if (count == 0) {
        return true;
    }
    uint32_t crc = Crc32(buffer, count);
    uint8_t trailer[kTrailerSize];
    StoreCrcTrailer(crc, trailer);
    WriteNoThrow(buffer, count);
    WriteNoThrow(trailer, kTrailerSize);
    return SetLength(uint64_t{count} + kTrailerSize);
}
