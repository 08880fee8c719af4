#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The version-information block of a Windows executable (VS_VERSIONINFO, the 32-bit form), read
// from bytes. Every node is
//   wLength (all of the node, children included), wValueLength, wType (1 text, 0 binary),
//   the key in UTF-16LE with its NUL, padding to 32 bits, the value, padding, the children,
// little-endian, aligned to 32 bits from the start of the block. A text value's wValueLength
// counts UTF-16 code units, a binary value's counts bytes. The root is "VS_VERSION_INFO" with the
// fixed file information as its value; its children are StringFileInfo (string tables keyed by
// eight hex digits, holding the strings) and VarFileInfo (the Var "Translation", an array of
// 16-bit language and code-page pairs).
//
// The reader never trusts a length: a node must lie inside its parent and inside the block, a
// node shorter than its header and key ends the walk of its siblings (so a node of length 0
// cannot loop), and a value longer than its node is cut at the node's end (some resource
// compilers count the bytes of a text instead of its characters). The 16-bit form of NE files
// is not read.

struct VersionValue {
    bool isText = false;
    // A binary value: its bytes. A text value: one byte per UTF-16 code unit, the unit itself
    // when it is below 0x80 and '?' for every other (a character outside the BMP gives "??"),
    // including the terminating NUL when the value counts one. The module only ever needs
    // version numbers, which are ASCII, so no code-page conversion is made.
    std::vector<uint8_t> bytes;
};

// The value at `subBlock`, as VerQueryValue finds it: "\\" is the root's value (the fixed file
// information), "\\VarFileInfo\\Translation" the translation array, and
// "\\StringFileInfo\\080404b0\\ProductVersion" a string. Each name between backslashes selects
// the first child with that key; keys compare without regard to the case of ASCII letters, and a
// key with a character beyond ASCII matches no name. Empty names (a leading or doubled
// backslash) are skipped. Nothing when the block is malformed or has no such node.
std::optional<VersionValue> QueryVersionBlock(std::span<const uint8_t> block,
                                              std::string_view subBlock);

// The length of the block whose root node starts `bytes` (its wLength), or 0 when the root node
// does not fit in `bytes`.
size_t VersionBlockLength(std::span<const uint8_t> bytes);

struct VersionTranslation {
    uint16_t language = 0;
    uint16_t codePage = 0;
};

// The first pair of a translation array ("\\VarFileInfo\\Translation"); nothing when the value
// is shorter than one pair.
std::optional<VersionTranslation> FirstTranslation(std::span<const uint8_t> value);

// The key of the string table for a translation: each value formatted with "000%x" and its last
// four characters kept, which gives four lower-case, zero-padded hex digits per value
// (0x0804, 0x04B0 -> "080404b0").
std::string StringTableKey(VersionTranslation translation);

// A text value up to its first NUL (all of it when it has none).
std::string TextUpToNul(std::span<const uint8_t> value);
