#pragma once

#include <cstdint>
#include <vector>

#include "image/ByteOrder.h"

// The smallest ELF file: the header of an executable, no program headers, no sections.
inline std::vector<uint8_t> MinimalElf(bool is64, bool bigEndian) {
    std::vector<uint8_t> elf(is64 ? 64 : 52, 0);
    elf[0] = 0x7F;
    elf[1] = 'E';
    elf[2] = 'L';
    elf[3] = 'F';
    elf[4] = is64 ? 2 : 1;
    elf[5] = bigEndian ? 2 : 1;
    elf[6] = 1;                                                     // EI_VERSION
    StoreUnsigned(&elf[16], 2, 2, bigEndian);                       // ET_EXEC
    StoreUnsigned(&elf[18], 2, is64 ? 62 : 3, bigEndian);           // x86-64 or i386
    StoreUnsigned(&elf[20], 4, 1, bigEndian);                       // e_version
    StoreUnsigned(&elf[is64 ? 52 : 40], 2, elf.size(), bigEndian);  // e_ehsize
    return elf;
}

// Where the section-header fields of the header are, and the fields of one section header.
struct ElfLayout {
    explicit ElfLayout(bool is64) : w(is64 ? 8 : 4), tail(is64 ? 48 : 36) {}
    size_t w;
    size_t tail;
    size_t ShOff() const { return 24 + 2 * w; }
    size_t ShEntSize() const { return tail + 10; }
    size_t ShNum() const { return tail + 12; }
    size_t ShStrNdx() const { return tail + 14; }
    size_t SectionSize() const { return w == 8 ? 64 : 40; }
    // Fields of a section header.
    size_t Name() const { return 0; }
    size_t Type() const { return 4; }
    size_t Flags() const { return 8; }
    size_t Offset() const { return 8 + 2 * w; }
    size_t Size() const { return 8 + 3 * w; }
    size_t Link() const { return 8 + 4 * w; }
};
