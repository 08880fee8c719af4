#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builds version-information blocks (see image/VersionBlock.h for the layout): the usual tree
// for fixtures and for stamping stand-in executables, and any tree for tests that need an odd one.

struct VersionNode {
    std::u16string key;
    bool isText = false;
    // A text node's value, written as given: add u'\0' to store the terminator, as resource
    // compilers do.
    std::u16string text;
    // A binary node's value.
    std::vector<uint8_t> binary;
    std::vector<VersionNode> children;
};

// The node and its children as bytes, padded between nodes to 32 bits; nothing when a length
// does not fit in its 16-bit field or the tree is deeper than any real block (8 levels).
std::optional<std::vector<uint8_t>> EncodeVersionNode(const VersionNode& node);

struct VersionStrings {
    std::string productVersion;
    // Left out of the string table when empty; the fixed file information then takes its
    // numbers from the product version.
    std::string fileVersion;
    uint16_t language = 0x0804;  // Chinese (PRC)
    uint16_t codePage = 0x04B0;  // 1200, UTF-16
};

// The tree that resource compilers write: the root with the fixed file information (the first
// four dot-separated numbers of each version, missing ones 0), one string table keyed by the
// translation holding FileVersion and ProductVersion with their terminators, and VarFileInfo
// with the one translation. Nothing when a text has a byte beyond ASCII or the block would be
// longer than 65535 bytes.
std::optional<std::vector<uint8_t>> BuildVersionBlock(const VersionStrings& strings);

// The usual tree of BuildVersionBlock, for tests that change one part of it before encoding.
std::optional<VersionNode> UsualVersionTree(const VersionStrings& strings);
