#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Puts a version-information block into an ELF file as the section kElfVersionSection
// (image/ElfVersionResource.h), so that a Linux stand-in for a Windows program carries a
// version. The block and a new section-name table are appended, then a new section header table
// that lists the old sections and the version section; the ELF header's e_shoff, e_shnum and
// e_shstrndx point at it. Nothing before the old end of the file changes, so the program headers,
// the segments and everything the loader maps stay as they were and the program still runs.
//
// A version section that is there already is replaced. When the file's tail is exactly what an
// earlier stamp appended (the block, the name table, the header table, nothing else reaching
// past the block), it is cut off first, so stamping again does not make the file grow.

enum class ElfStampStatus {
    kStamped,
    kNotElf,
    kDamaged,        // the ELF headers or tables do not fit in the file
    kLoadedSection,  // a version section that the program loads (SHF_ALLOC) cannot be moved
    kBadBlock,       // the block is not one whole version-information block
    kTooLarge,       // a 32-bit ELF file would pass 4 GiB
};

ElfStampStatus StampElfVersion(std::span<const uint8_t> elf, std::span<const uint8_t> block,
                               std::vector<uint8_t>& out);
