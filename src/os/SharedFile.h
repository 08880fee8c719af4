#pragma once

#include <cstdint>
#include <string>

namespace os {

enum class SharedFileRead {
    kNotOpened,   // missing, not a regular file, or refused
    kReadFailed,  // opened, but the read failed
    kRead,
};

// Opens an existing regular file for reading, shared with other readers and writers, and puts
// its first bytes into `bytes`: the whole file, and one byte more should it have grown since its
// size was taken, but never more than `limit` bytes. When it is not read, `error` (if given) gets
// the system's error number (see os/ErrorText.h).
SharedFileRead ReadSharedFile(const std::string& path, uint32_t limit, std::string& bytes,
                              int* error = nullptr);

}  // namespace os
