/*
 * Maps the outcome of reading the ELF headers and finding the named section onto the
 * version-resource statuses, then copies the section's bytes out.
 */
#include "image/ElfVersionResource.h"

#include <algorithm>

#include "image/ElfImage.h"

VersionResourceStatus FindElfVersionBlock(ByteSource& image, std::vector<uint8_t>& raw) {
    raw.clear();
    ElfImage elf;
    switch (elf.Read(image)) {
        case ElfImage::Status::kOk:
            break;
        case ElfImage::Status::kNotElf:
            return VersionResourceStatus::kNotExecutable;
        case ElfImage::Status::kDamaged:
            return VersionResourceStatus::kDamaged;
    }
    size_t index = elf.FindSection(image, kElfVersionSection);
    if (index == elf.Sections().size()) {
        return VersionResourceStatus::kNoResource;
    }
    const ElfImage::Section& s = elf.Sections()[index];
    // A NOBITS section occupies no file space, so its offset leads to no contents. A section above
    // the size limit is cut, not refused.
    if (s.type == ElfImage::kSectionNoBits ||
        !image.ReadVector(s.offset, std::min<uint64_t>(s.size, kMaxVersionBlockSize), raw)) {
        return VersionResourceStatus::kDamaged;
    }
    return VersionResourceStatus::kFound;
}
