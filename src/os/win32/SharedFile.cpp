/*
 * Reads at most `limit` bytes from the start of a file that others may be writing, telling a
 * failed open from a failed read.
 */
#include "os/SharedFile.h"

#include <windows.h>

#include <algorithm>
#include <new>

namespace os {

SharedFileRead ReadSharedFile(const std::string& path, uint32_t limit, std::string& bytes,
                              int* error) {
    bytes.clear();
    int ignored = 0;
    // Written on failure only; a successful read leaves the caller's value as it was.
    int& failure = error != nullptr ? *error : ignored;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure = static_cast<int>(GetLastError());
        return SharedFileRead::kNotOpened;
    }
    // The low 32 bits of the size; computed in 64 bits so that size + 1 cannot wrap to 0.
    uint64_t size = GetFileSize(file, nullptr);
    // A 100-byte file with limit 4096 asks for 101 bytes. If GetFileSize fails, its 0xFFFFFFFF
    // plus 1 exceeds any limit, so `limit` bytes are asked for.
    auto count = static_cast<DWORD>(std::min<uint64_t>(size + 1, limit));
    bool ok = false;
    try {
        bytes.resize(count);
        DWORD read = 0;
        ok = ReadFile(file, bytes.data(), count, &read, nullptr) != 0;
        if (!ok) {
            failure = static_cast<int>(GetLastError());
        }
        bytes.resize(ok ? read : 0);
    } catch (const std::bad_alloc&) {
        failure = ERROR_NOT_ENOUGH_MEMORY;
        bytes.clear();
    }
    CloseHandle(file);
    return ok ? SharedFileRead::kRead : SharedFileRead::kReadFailed;
}

}  // namespace os
