#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/ByteSource.h"

// Finds the version-information block of an executable image without reading the image whole:
// the RT_VERSION resource of a PE file (PE32 or PE32+), or the section kElfVersionSection of an
// ELF file (image/ElfVersionResource.h).

enum class VersionResourceStatus {
    kFound,
    kNotExecutable,  // neither a PE nor an ELF image
    kNoResource,     // a PE or ELF image without a version resource
    kDamaged,        // headers, tables or the block point outside the image or do not fit
};

// A block never needs more: its root's length is a 16-bit field.
constexpr size_t kMaxVersionBlockSize = 0xFFFF;

struct VersionResource {
    VersionResourceStatus status = VersionResourceStatus::kNotExecutable;
    // When found: the block, exactly as long as its root node says.
    std::vector<uint8_t> block;
};

VersionResource ReadVersionResource(ByteSource& image);
