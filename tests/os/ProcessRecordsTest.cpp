#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "os/win32/ProcessRecords.h"

namespace {

using os::ProcessRecordLayout;

// Where the test's buffer pretends to lie in memory; name fields hold addresses.
constexpr uint64_t kAddress = 0x7F3A0000;
// A zero pointer means the record has no name. An empty name has a real address, so the walk
// reports hasName for it.
constexpr uint64_t kNoName = 0;

// The documented records, written down here on their own so that the walker's offsets are
// checked against them: SYSTEM_PROCESS_INFORMATION has NextEntryOffset (32 bits) at 0 and the
// ImageName UNICODE_STRING at 56 in both builds; the name's pointer is at 60 or 64, the
// pointer-sized UniqueProcessId at 68 or 80.
struct DocumentedLayout {
    uint32_t pointerSize;
    size_t nameBuffer;
    size_t processId;
};

// Takes only the pointer size from the layout under test. Copying its offsets as well would
// compare them with themselves, and a wrong one would pass.
DocumentedLayout Documented(const ProcessRecordLayout& layout) {
    return layout.pointerSize == 4 ? DocumentedLayout{4, 60, 68} : DocumentedLayout{8, 64, 80};
}

// Records in one layout, in a buffer whose other bytes are 0xCC, so that a field read at a
// wrong offset shows.
class RecordBuffer {
public:
    RecordBuffer(const ProcessRecordLayout& layout, size_t size)
        : m_layout(Documented(layout)), m_bytes(size, 0xCC) {}

    // `next` counts from this record, not from the buffer's start: 0x100 in the record at 0x100
    // leads to 0x200, and 0 ends the chain. The name's length fields keep their 0xCC filling, so a
    // walker that relied on them instead of the NUL would report wrong names.
    void Record(size_t offset, uint32_t next, uint64_t pid, uint64_t nameAddress) {
        Put(offset, next, 4);
        Put(offset + m_layout.nameBuffer, nameAddress, m_layout.pointerSize);
        Put(offset + m_layout.processId, pid, m_layout.pointerSize);
    }

    // A name in UTF-16 at `offset`, NUL-terminated unless told otherwise; its address.
    uint64_t Name(size_t offset, std::u16string_view name, bool terminated = true) {
        for (char16_t unit : name) {
            Put(offset, unit, 2);
            offset += 2;
        }
        if (terminated) {
            Put(offset, 0, 2);
        }
        // The loop moved the offset two bytes per unit, so this steps back to the start: "System"
        // at 0x300 leaves it at 0x30C, and 0x30C - 12 is 0x300.
        return Address(offset - 2 * name.size());
    }

    static uint64_t Address(size_t offset) { return kAddress + offset; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    // Writes the low byte first and drops what does not fit the width. The checked at() turns a
    // case that writes past its buffer into an exception instead of damaged memory.
    void Put(size_t offset, uint64_t value, uint32_t width) {
        for (uint32_t i = 0; i < width; ++i) {
            m_bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
        }
    }

    DocumentedLayout m_layout;
    std::vector<uint8_t> m_bytes;
};

// What the walk saw of one record; the name is "?" when it could not be read.
struct Seen {
    uint32_t pid;
    bool hasName;
    std::u16string name;

    bool operator==(const Seen&) const = default;
};

// Lets a failed comparison print readable records. Units from 0x80 up become '#', because they do
// not fit one ASCII character.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    out << "{" << seen.pid << ", " << seen.hasName << ", \"";
    for (char16_t unit : seen.name) {
        out << (unit < 0x80 ? static_cast<char>(unit) : '#');
    }
    return out << "\"}";
}

struct Walked {
    std::vector<Seen> records;
    bool broken;
};

Walked Walk(const RecordBuffer& buffer, const ProcessRecordLayout& layout) {
    const std::vector<uint8_t>& bytes = buffer.Bytes();
    // The base turns name pointers into buffer offsets: 0x7F3A0300 - 0x7F3A0000 is 0x300.
    os::ProcessRecordWalk walk(bytes, kAddress, layout);
    Walked walked{{}, false};
    for (os::ProcessRecord record; walk.Next(record);) {
        Seen seen{record.pid, record.hasName, {}};
        if (record.hasName && !record.nameReadable) {
            seen.name = u"?";
        }
        // The length counts 16-bit units, not bytes, hence the factor of 2. An unreadable name
        // skips the loop, so its offset and length are not used.
        for (size_t i = 0; record.nameReadable && i < record.nameLength; ++i) {
            size_t at = record.nameOffset + 2 * i;
            seen.name += static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
        }
        walked.records.push_back(seen);
    }
    // Asked after the walk has stopped, as both a normal end and a bad offset make Next return
    // false. Records seen before the bad offset are still reported.
    walked.broken = walk.Broken();
    return walked;
}

struct Case {
    const char* name;
    // A function rather than finished bytes, because field positions and minimum size differ
    // between the layouts.
    std::function<RecordBuffer(const ProcessRecordLayout&)> build;
    std::vector<Seen> records;
    bool broken;
};

const Case kCases[] = {
    {"a chain of three, the idle process first",
     [](const ProcessRecordLayout& l) {
         RecordBuffer b(l, 0x400);
         b.Record(0x000, 0x100, 0, kNoName);
         b.Record(0x100, 0x100, 4, b.Name(0x300, u"System"));
         b.Record(0x200, 0, 1234, b.Name(0x340, u"\u6e38\u620f.exe"));
         return b;
     },
     {{0, false, u""}, {4, true, u"System"}, {1234, true, u"\u6e38\u620f.exe"}},
     false},
    {"one record whose offset is 0",
     [](const ProcessRecordLayout& l) {
         RecordBuffer b(l, 0x200);
         b.Record(0, 0, 8, b.Name(0x100, u"A.exe"));
         return b;
     },
     {{8, true, u"A.exe"}},
     false},
    {"the last record ends where the buffer ends",
     [](const ProcessRecordLayout& l) {
         // An exact fit is valid; the later case with one byte less must break the walk.
         RecordBuffer b(l, 0x100 + l.minimumSize);
         b.Record(0x000, 0x100, 8, kNoName);
         b.Record(0x100, 0, 12, kNoName);
         return b;
     },
     {{8, false, u""}, {12, false, u""}},
     false},
    {"a process id above 32 bits keeps its low 32 bits",
     [](const ProcessRecordLayout& l) {
         RecordBuffer b(l, 0x100);
         // The 32-bit layout stores only 0x10 to begin with; in the 64-bit one the walker has to
         // cut the value itself.
         b.Record(0, 0, 0x1'0000'0010, kNoName);
         return b;
     },
     {{0x10, false, u""}},
     false},
    {"an empty name",
     [](const ProcessRecordLayout& l) {
         RecordBuffer b(l, 0x100);
         b.Record(0, 0, 8, b.Name(0x80, u""));
         return b;
     },
     {{8, true, u""}},
     false},
    {"names outside the buffer, at an odd address or without a NUL are not read",
     [](const ProcessRecordLayout& l) {
         RecordBuffer b(l, 0x400);
         // One bad name per record: two bytes before the buffer, far behind it, at an odd offset,
         // and unterminated. "Cut.exe" takes 14 bytes from 0x3F0, so the last two before 0x400
         // stay 0xCC and no NUL follows. A bad name does not break the walk, so all four records
         // appear.
         b.Record(0x000, 0x100, 4, kAddress - 2);
         b.Record(0x100, 0x100, 8, RecordBuffer::Address(0x10000));
         b.Record(0x200, 0x100, 12, b.Name(0x381, u"Odd.exe"));
         b.Record(0x300, 0, 16, b.Name(0x3F0, u"Cut.exe", false));
         return b;
     },
     {{4, true, u"?"}, {8, true, u"?"}, {12, true, u"?"}, {16, true, u"?"}},
     false},
    {"a buffer shorter than one record",
     [](const ProcessRecordLayout& l) { return RecordBuffer(l, l.minimumSize - 1); },
     {},
     true},
    {"an offset past the end of the buffer",
     [](const ProcessRecordLayout& l) {
         RecordBuffer b(l, 0x100);
         b.Record(0, 0x108, 8, kNoName);
         return b;
     },
     {{8, false, u""}},
     true},
    {"an offset to a record cut by the end of the buffer",
     [](const ProcessRecordLayout& l) {
         RecordBuffer b(l, 0x100 + l.minimumSize - 1);
         b.Record(0, 0x100, 8, kNoName);
         return b;
     },
     {{8, false, u""}},
     true},
    {"an offset that wraps around",
     [](const ProcessRecordLayout& l) {
         RecordBuffer b(l, 0x200);
         b.Record(0x000, 0x100, 8, kNoName);
         // 0x100 + 0xFFFFFF00 is 0 in 32 bits, which would lead back to the first record and loop
         // forever.
         b.Record(0x100, 0xFFFFFF00u, 12, kNoName);
         return b;
     },
     {{8, false, u""}, {12, false, u""}},
     true},
    {"records at even offsets, packed as Wine writes them",
     [](const ProcessRecordLayout& l) {
         RecordBuffer b(l, 0x300);
         // 0x102 is even but not a multiple of 4, and 0x102 + 0x10A gives 0x20C for the third
         // record. Demanding pointer alignment would reject this chain.
         b.Record(0x000, 0x102, 8, kNoName);
         b.Record(0x102, 0x10A, 12, b.Name(0x2C0, u"B.exe"));
         b.Record(0x20C, 0, 16, kNoName);
         return b;
     },
     {{8, false, u""}, {12, true, u"B.exe"}, {16, false, u""}},
     false},
    {"an odd offset",
     [](const ProcessRecordLayout& l) {
         RecordBuffer b(l, 0x200);
         b.Record(0, 0x101, 8, kNoName);
         return b;
     },
     {{8, false, u""}},
     true},
};

class ProcessRecords : public ::testing::TestWithParam<ProcessRecordLayout> {};

TEST_P(ProcessRecords, Walk) {
    const ProcessRecordLayout& layout = GetParam();
    for (const Case& c : kCases) {
        Walked walked = Walk(c.build(layout), layout);
        EXPECT_EQ(walked.records, c.records) << c.name;
        EXPECT_EQ(walked.broken, c.broken) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProcessRecords,
                         ::testing::Values(os::kProcessRecords32, os::kProcessRecords64),
                         [](const auto& param) {
                             // Gives the two runs distinct, readable test names.
                             return param.param.pointerSize == 4 ? "x86" : "x64";
                         });

}  // namespace
