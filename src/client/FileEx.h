#pragma once

#include <cstdint>
#include <string>

#include "client/File.h"

// The file class with the three operations the data-file readers use; none of them fails loudly.
class CFileEx : public CFile {
public:
    // Opens an existing file for reading, shared with nobody. If that fails, the file's
    // attributes are reset so that it is plainly readable, and the open is tried once more.
    bool OpenNoThrow(const std::string& path);
    // The read, or 0xFFFFFFFF on failure.
    uint32_t ReadNoThrow(void* buffer, uint32_t count);
    // The write; failures are swallowed.
    void WriteNoThrow(const void* buffer, uint32_t count);
};
