#pragma once

#include <cstdint>
#include <vector>

#include "image/ByteSource.h"
#include "image/VersionResource.h"

// The version resource of a PE image (PE32 or PE32+): DOS header, PE header, the resource entry
// of the data directory, then the resource tree's three levels: the type RT_VERSION (16), its
// first name or id, that one's first language, whose data entry gives the block's RVA and size.
// RVAs become file offsets through the section table. The tree is walked to a fixed depth, so a
// directory that points back at itself ends in kDamaged, not in a loop. At most
// kMaxVersionBlockSize bytes of the data are read into `raw`.
VersionResourceStatus FindPeVersionBlock(ByteSource& image, std::vector<uint8_t>& raw);
