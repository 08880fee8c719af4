#pragma once

#include <cstdint>
#include <vector>

#include "image/ByteSource.h"
#include "image/VersionResource.h"

// Linux stand-ins for Windows programs carry their version-information block, byte for byte as
// in a PE resource, in an ELF section of this name. It has no leading dot because the ELF
// format keeps dot names for the system and tells applications to use names without one; being
// a C identifier, it can also be filled at link time with
// __attribute__((section("orvane_version"))), and `objcopy --add-section` takes it as it is.
inline constexpr char kElfVersionSection[] = "orvane_version";

// The contents of the first section called kElfVersionSection, at most kMaxVersionBlockSize
// bytes of it.
VersionResourceStatus FindElfVersionBlock(ByteSource& image, std::vector<uint8_t>& raw);
