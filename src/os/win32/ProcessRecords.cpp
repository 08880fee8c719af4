#include "os/win32/ProcessRecords.h"

namespace os {

ProcessRecordWalk::ProcessRecordWalk(std::span<const uint8_t> bytes, uint64_t address,
                                     const ProcessRecordLayout& layout)
    : m_bytes(bytes), m_address(address), m_layout(layout) {}

bool ProcessRecordWalk::Next(ProcessRecord& record) {
    if (m_done) {
        return false;
    }
    if (m_bytes.size() < m_layout.minimumSize || m_offset > m_bytes.size() - m_layout.minimumSize) {
        m_done = true;
        m_broken = true;
        return false;
    }
    record = ProcessRecord{};
    record.pid = static_cast<uint32_t>(ReadLittleEndian(m_offset + m_layout.processId, 4));
    uint64_t nameAddress = ReadLittleEndian(m_offset + m_layout.nameBuffer, m_layout.pointerSize);
    record.hasName = nameAddress != 0;
    if (record.hasName) {
        ReadName(nameAddress, record);
    }
    // The offset only moves forward, and only inside the buffer, so the walk always ends.
    auto next = static_cast<size_t>(ReadLittleEndian(m_offset, 4));
    if (next == 0) {
        m_done = true;
    } else if (next % kProcessRecordAlignment != 0 || next > m_bytes.size() - m_offset) {
        m_done = true;
        m_broken = true;
    } else {
        m_offset += next;
    }
    return true;
}

uint64_t ProcessRecordWalk::ReadLittleEndian(size_t offset, uint32_t width) const {
    uint64_t value = 0;
    for (uint32_t i = width; i > 0; --i) {
        value = (value << 8) | m_bytes[offset + i - 1];
    }
    return value;
}

void ProcessRecordWalk::ReadName(uint64_t nameAddress, ProcessRecord& record) const {
    if (nameAddress < m_address || nameAddress - m_address >= m_bytes.size()) {
        return;
    }
    auto start = static_cast<size_t>(nameAddress - m_address);
    if (start % 2 != 0) {
        return;
    }
    for (size_t at = start; m_bytes.size() - at >= 2; at += 2) {
        if (m_bytes[at] == 0 && m_bytes[at + 1] == 0) {
            record.nameReadable = true;
            record.nameOffset = start;
            record.nameLength = (at - start) / 2;
            return;
        }
    }
}

}  // namespace os
