/*
 * Picks the PE or ELF finder by the image's first bytes, then sizes what it returned to the length
 * the block gives for itself.
 */
#include "image/VersionResource.h"

#include <cstring>
#include <utility>

#include "image/ElfImage.h"
#include "image/ElfVersionResource.h"
#include "image/PeVersionResource.h"
#include "image/VersionBlock.h"

VersionResource ReadVersionResource(ByteSource& image) {
    VersionResource r;
    uint8_t magic[4];
    // A failed read of these four bytes is reported as kNotExecutable, not as kDamaged.
    if (!image.ReadAt(0, magic, sizeof magic)) {
        r.status = VersionResourceStatus::kNotExecutable;
        return r;
    }
    std::vector<uint8_t> raw;
    if (std::memcmp(magic, "MZ", 2) == 0) {
        r.status = FindPeVersionBlock(image, raw);
    } else if (std::memcmp(magic, ElfImage::kMagic, sizeof magic) == 0) {
        r.status = FindElfVersionBlock(image, raw);
    } else {
        r.status = VersionResourceStatus::kNotExecutable;
    }
    if (r.status != VersionResourceStatus::kFound) {
        return r;
    }
    size_t length = VersionBlockLength(raw);
    if (length == 0) {
        r.status = VersionResourceStatus::kDamaged;
        return r;
    }
    // Zero was ruled out above, so a block reported as found is never empty.
    raw.resize(length);
    r.block = std::move(raw);
    return r;
}
