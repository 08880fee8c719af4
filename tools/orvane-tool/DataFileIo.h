#pragma once

#include <cstdint>
#include <vector>

// The café client's data files: a payload and its CRC-32 trailer.
std::vector<uint8_t> WrapDataFile(std::vector<uint8_t> payload);

// The payload. A file shorter than the trailer is a ToolError; a trailer that does not match is
// reported on standard error and makes `matches` false (the payload is still returned, as the
// module itself reads such a file).
std::vector<uint8_t> UnwrapDataFile(std::vector<uint8_t> file, bool& matches);

// The exit status of a verb whose input had a trailer that does not match.
inline constexpr int kTrailerMismatch = 3;
