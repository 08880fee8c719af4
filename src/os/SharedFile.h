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
// size was taken, but never more than `limit` bytes.
SharedFileRead ReadSharedFile(const std::string& path, uint32_t limit, std::string& bytes);

}  // namespace os
