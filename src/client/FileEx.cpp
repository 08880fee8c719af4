/*
 * Forwards to CFile; a failed open resets the file's attributes and is retried once, so the result
 * is the second attempt's.
 */
#include "client/FileEx.h"

bool CFileEx::OpenNoThrow(const std::string& path) {
    if (Open(path, modeRead)) {
        return true;
    }
    os::ResetFileAttributes(path);
    return Open(path, modeRead);
}

uint32_t CFileEx::ReadNoThrow(void* buffer, uint32_t count) {
    return CFile::Read(buffer, count);
}

void CFileEx::WriteNoThrow(const void* buffer, uint32_t count) {
    CFile::Write(buffer, count);
}
