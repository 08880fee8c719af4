#pragma once

#include <cstdint>
#include <string>

namespace os {

// One open file of the platform. Paths are texts in the system's ANSI code page.
class NativeFile {
public:
    enum class Mode {
        // An existing file, read access only, shared with nobody: the open fails while any other
        // handle is open on the file, and others are kept out while this one is open.
        kReadExclusive,
        // Create the file or cut an existing one to length 0, for writing.
        kCreateWrite,
    };

    NativeFile() = default;
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;
    ~NativeFile() { Close(); }

    bool Open(const std::string& path, Mode mode);
    bool IsOpen() const { return m_handle != kInvalid; }
    void Close();

    // Bytes read (fewer at the end of the file), or -1.
    int64_t Read(void* buffer, uint32_t count);
    bool Write(const void* buffer, uint32_t count);
    // The physical length, or -1.
    int64_t Length() const;
    // Cuts or extends the file to `length`; the file position stays where it was.
    bool SetLength(uint64_t length);
    bool SeekToStart();

private:
    static constexpr intptr_t kInvalid = -1;
    intptr_t m_handle = kInvalid;
};

// Makes a file plainly readable (Windows: normal attributes; Linux: the owner read bit).
bool ResetFileAttributes(const std::string& path);

}  // namespace os
