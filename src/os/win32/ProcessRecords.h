#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The records that the system's process query writes (SYSTEM_PROCESS_INFORMATION), read from
// their bytes, so that the walk can be tested with both layouts on any machine.
namespace os {

// Where the three fields that the scan reads lie in a record, for one pointer size.
struct ProcessRecordLayout {
    uint32_t pointerSize;
    uint32_t nameBuffer;   // ImageName.Buffer: the name's address, null for no name
    uint32_t processId;    // UniqueProcessId
    uint32_t minimumSize;  // bytes from a record's start to the end of its process id
};

// NextEntryOffset is at 0 and ImageName at 56 in both. A UNICODE_STRING is two 16-bit lengths
// and a pointer aligned to its size, so the name's pointer is at 60 or 64; the 32-bit
// BasePriority follows the 8- or 16-byte string (64 or 72), and the pointer-sized process id
// comes after it at the next multiple of the pointer size (68 or 80).
inline constexpr ProcessRecordLayout kProcessRecords32{4, 60, 68, 72};
inline constexpr ProcessRecordLayout kProcessRecords64{8, 64, 80, 88};

// Every record starts at an even offset. Windows aligns records to 8 bytes, but Wine packs them
// after their names with only this alignment, so no more can be asked.
inline constexpr uint32_t kProcessRecordAlignment = 2;

struct ProcessRecord {
    uint32_t pid = 0;  // the low 32 bits of the process id
    bool hasName = false;
    // The name, NUL-terminated UTF-16 inside the buffer: its first unit's byte offset and its
    // length in units without the NUL. `nameReadable` is false when the name's address lies
    // outside the buffer, is odd, or no NUL follows it before the buffer ends.
    bool nameReadable = false;
    size_t nameOffset = 0;
    size_t nameLength = 0;
};

// Walks the chain of records from the start of the buffer, one record per Next.
class ProcessRecordWalk {
public:
    // `address` is where `bytes` lie in the memory of the process that filled them: the name
    // fields hold addresses.
    ProcessRecordWalk(std::span<const uint8_t> bytes, uint64_t address,
                      const ProcessRecordLayout& layout);

    // The next record; false after the last one. The walk also ends early, with Broken() true,
    // at a record that does not lie wholly inside the buffer and after a record whose
    // NextEntryOffset is odd.
    bool Next(ProcessRecord& record);
    bool Broken() const { return m_broken; }

private:
    uint64_t ReadLittleEndian(size_t offset, uint32_t width) const;
    void ReadName(uint64_t nameAddress, ProcessRecord& record) const;

    std::span<const uint8_t> m_bytes;
    uint64_t m_address;
    ProcessRecordLayout m_layout;
    size_t m_offset = 0;
    bool m_done = false;
    bool m_broken = false;
};

}  // namespace os
