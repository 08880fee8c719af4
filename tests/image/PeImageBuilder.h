#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/ByteOrder.h"

// A minimal PE image: DOS header, PE header, one section ".rsrc" whose resource tree holds one
// resource of `type`, id 1, language 0x0804, whose data is `block`. The offsets let a test damage
// one field at a time.
struct PeImage {
    static constexpr size_t kPeOffset = 0x40;
    static constexpr size_t kFileHeader = kPeOffset + 4;
    static constexpr size_t kOptionalHeader = kFileHeader + 20;
    static constexpr size_t kRsrcFileOffset = 0x200;
    static constexpr uint32_t kRsrcRva = 0x1000;
    // Inside the resource section.
    static constexpr size_t kTypeDirectory = 0x00;
    static constexpr size_t kNameDirectory = 0x18;
    static constexpr size_t kLanguageDirectory = 0x30;
    static constexpr size_t kDataEntry = 0x48;
    static constexpr size_t kData = 0x58;

    std::vector<uint8_t> bytes;
    size_t sectionTable = 0;
    size_t resourceDirectoryEntry = 0;  // the data directory's (RVA, size) for resources

    void PutLe16(size_t offset, uint16_t v) { StoreLe16(&bytes[offset], v); }
    void PutLe32(size_t offset, uint32_t v) { StoreLe32(&bytes[offset], v); }
    // A field of the resource section.
    void PutRsrc32(size_t offset, uint32_t v) { PutLe32(kRsrcFileOffset + offset, v); }
    void PutRsrc16(size_t offset, uint16_t v) { PutLe16(kRsrcFileOffset + offset, v); }
};

inline PeImage BuildPeImage(bool pe32Plus, const std::vector<uint8_t>& block, uint32_t type = 16) {
    PeImage pe;
    const size_t optionalSize = pe32Plus ? 240 : 224;
    const size_t countOffset = pe32Plus ? 108 : 92;
    const auto rsrcSize = static_cast<uint32_t>(PeImage::kData + block.size());
    const uint32_t rawSize = (rsrcSize + 0x1FF) & ~0x1FFu;
    pe.sectionTable = PeImage::kOptionalHeader + optionalSize;
    pe.resourceDirectoryEntry = PeImage::kOptionalHeader + countOffset + 4 + 2 * 8;
    pe.bytes.assign(PeImage::kRsrcFileOffset + rawSize, 0);

    pe.bytes[0] = 'M';
    pe.bytes[1] = 'Z';
    pe.PutLe32(0x3C, PeImage::kPeOffset);
    pe.bytes[PeImage::kPeOffset] = 'P';
    pe.bytes[PeImage::kPeOffset + 1] = 'E';
    pe.PutLe16(PeImage::kFileHeader, pe32Plus ? 0x8664 : 0x14C);
    pe.PutLe16(PeImage::kFileHeader + 2, 1);  // one section
    pe.PutLe16(PeImage::kFileHeader + 16, static_cast<uint16_t>(optionalSize));
    pe.PutLe16(PeImage::kFileHeader + 18, 0x2102);  // DLL, executable
    pe.PutLe16(PeImage::kOptionalHeader, pe32Plus ? 0x20B : 0x10B);
    pe.PutLe32(PeImage::kOptionalHeader + 32, 0x1000);                      // section alignment
    pe.PutLe32(PeImage::kOptionalHeader + 36, 0x200);                       // file alignment
    pe.PutLe32(PeImage::kOptionalHeader + 56, PeImage::kRsrcRva + 0x1000);  // image size
    pe.PutLe32(PeImage::kOptionalHeader + 60, PeImage::kRsrcFileOffset);    // header size
    pe.PutLe32(PeImage::kOptionalHeader + countOffset, 16);
    pe.PutLe32(pe.resourceDirectoryEntry, PeImage::kRsrcRva);
    pe.PutLe32(pe.resourceDirectoryEntry + 4, rsrcSize);

    const char name[] = ".rsrc";
    std::copy(name, name + 5, pe.bytes.begin() + static_cast<ptrdiff_t>(pe.sectionTable));
    pe.PutLe32(pe.sectionTable + 8, rsrcSize);
    pe.PutLe32(pe.sectionTable + 12, PeImage::kRsrcRva);
    pe.PutLe32(pe.sectionTable + 16, rawSize);
    pe.PutLe32(pe.sectionTable + 20, PeImage::kRsrcFileOffset);
    pe.PutLe32(pe.sectionTable + 36, 0x40000040);  // initialized data, readable

    // Each directory: 16-byte header with one id entry, then the entry (id, target).
    const uint32_t subdirectory = 0x80000000u;
    pe.PutRsrc16(PeImage::kTypeDirectory + 14, 1);
    pe.PutRsrc32(PeImage::kTypeDirectory + 16, type);
    pe.PutRsrc32(PeImage::kTypeDirectory + 20, subdirectory | PeImage::kNameDirectory);
    pe.PutRsrc16(PeImage::kNameDirectory + 14, 1);
    pe.PutRsrc32(PeImage::kNameDirectory + 16, 1);
    pe.PutRsrc32(PeImage::kNameDirectory + 20, subdirectory | PeImage::kLanguageDirectory);
    pe.PutRsrc16(PeImage::kLanguageDirectory + 14, 1);
    pe.PutRsrc32(PeImage::kLanguageDirectory + 16, 0x0804);
    pe.PutRsrc32(PeImage::kLanguageDirectory + 20, PeImage::kDataEntry);
    pe.PutRsrc32(PeImage::kDataEntry, PeImage::kRsrcRva + PeImage::kData);
    pe.PutRsrc32(PeImage::kDataEntry + 4, static_cast<uint32_t>(block.size()));
    std::copy(block.begin(), block.end(),
              pe.bytes.begin() + static_cast<ptrdiff_t>(PeImage::kRsrcFileOffset + PeImage::kData));
    return pe;
}
