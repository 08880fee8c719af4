#include "os/NativeFile.h"

#include <windows.h>

// The handle lives in an intptr_t; INVALID_HANDLE_VALUE is -1, the class's "not open".
namespace os {

namespace {

HANDLE Handle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// CreateFileA also opens consoles, pipes and devices ("CON", "\\.\pipe\x"), whose reads can
// block; only a file on a disk is a data file.
HANDLE OpenReadExclusive(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// Nobody shares a file while it is being written: a reader must not see half of it.
HANDLE OpenCreateWrite(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool NativeFile::Open(const std::string& path, Mode mode) {
    Close();
    HANDLE h = mode == Mode::kReadExclusive ? OpenReadExclusive(path) : OpenCreateWrite(path);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    m_handle = reinterpret_cast<intptr_t>(h);
    return true;
}

void NativeFile::Close() {
    if (IsOpen()) {
        CloseHandle(Handle(m_handle));
        m_handle = kInvalid;
    }
}

int64_t NativeFile::Read(void* buffer, uint32_t count) {
    if (!IsOpen()) {
        return -1;
    }
    auto* p = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!ReadFile(Handle(m_handle), p + done, count - done, &n, nullptr)) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

bool NativeFile::Write(const void* buffer, uint32_t count) {
    if (!IsOpen()) {
        return false;
    }
    const auto* p = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!WriteFile(Handle(m_handle), p + done, count - done, &n, nullptr) || n == 0) {
            return false;
        }
        done += n;
    }
    return true;
}

int64_t NativeFile::Length() const {
    LARGE_INTEGER size;
    if (!IsOpen() || !GetFileSizeEx(Handle(m_handle), &size)) {
        return -1;
    }
    return size.QuadPart;
}

bool NativeFile::SetLength(uint64_t length) {
    if (!IsOpen()) {
        return false;
    }
    // SetEndOfFile cuts at the file pointer; the pointer is put back afterwards, as the position
    // does not move on the other platform either.
    HANDLE h = Handle(m_handle);
    LARGE_INTEGER zero{};
    LARGE_INTEGER position;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    return SetFilePointerEx(h, zero, &position, FILE_CURRENT) &&
           SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h) &&
           SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
}

bool NativeFile::SeekToStart() {
    LARGE_INTEGER zero{};
    return IsOpen() && SetFilePointerEx(Handle(m_handle), zero, nullptr, FILE_BEGIN);
}

bool ResetFileAttributes(const std::string& path) {
    return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace os
