/*
 * Forwards to the native file and turns its negative results into unsigned ones: 0 for a length,
 * kReadError for a read.
 */
#include "client/File.h"

bool CFile::Open(const std::string& path, uint32_t flags) {
    // Creating needs both flags; either one alone opens the file for exclusive reading.
    bool write = (flags & modeWrite) != 0 && (flags & modeCreate) != 0;
    return m_file.Open(
        path, write ? os::NativeFile::Mode::kCreateWrite : os::NativeFile::Mode::kReadExclusive);
}

uint64_t CFile::GetLength() const {
    int64_t length = m_file.Length();
    return length < 0 ? 0 : static_cast<uint64_t>(length);
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
    int64_t n = m_file.Read(buffer, count);
    return n < 0 ? kReadError : static_cast<uint32_t>(n);
}

bool CFile::Write(const void* buffer, uint32_t count) {
    return m_file.Write(buffer, count);
}
