#pragma once

#include <cstdint>
#include <string>

#include "os/NativeFile.h"

// The platform's file class as the data-file classes see it: virtual length, read and write over
// one native file. It reports failures by its results and never throws.
class CFile {
public:
    enum OpenFlags : uint32_t {
        modeRead = 0x0000,    // existing file, read only, shared with nobody
        modeCreate = 0x1000,  // with modeWrite: create, or cut an existing file to length 0
        modeWrite = 0x0001,
    };

    static constexpr uint32_t kReadError = 0xFFFFFFFFu;

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile() = default;

    bool Open(const std::string& path, uint32_t flags);
    bool IsOpen() const { return m_file.IsOpen(); }
    void Close() { m_file.Close(); }

    // The physical length; 0 for a file that is not open.
    virtual uint64_t GetLength() const;
    // Bytes read, or kReadError.
    virtual uint32_t Read(void* buffer, uint32_t count);
    virtual bool Write(const void* buffer, uint32_t count);
    bool SetLength(uint64_t length) { return m_file.SetLength(length); }

private:
    os::NativeFile m_file;
};
