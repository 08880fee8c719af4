/*
 * Walks a version-information block as nested nodes, each described by byte offsets into one span.
 * ReadNode() checks a node's bounds and works out where its key, value and children lie;
 * FindChild() uses it to step through siblings, and QueryVersionBlock() repeats that for each name
 * in the path before ValueOf() copies the value out. Offsets are kept relative to the block's
 * start because alignment is measured from there.
 */
#include "image/VersionBlock.h"

#include <algorithm>
#include <cstdio>

#include "image/ByteOrder.h"

namespace {

// Header (three 16-bit words) and at least the key's NUL.
constexpr size_t kMinNodeLength = 8;

// Rounds up to a multiple of 4: 37 becomes 40, and 40 stays 40.
size_t Align4(size_t offset) {
    return (offset + 3) & ~size_t{3};
}

// `end` is one past the node's last byte. `childrenStart` may lie beyond it after alignment, which
// FindChild() treats as having no children.
struct Node {
    size_t end = 0;
    size_t keyStart = 0;
    size_t keyUnits = 0;
    bool isText = false;
    size_t valueStart = 0;
    size_t valueSize = 0;
    size_t childrenStart = 0;
};

// The node at `start`, which must end by `limit` (its parent's end, or the block's).
std::optional<Node> ReadNode(std::span<const uint8_t> b, size_t start, size_t limit) {
    if (start > limit || limit - start < kMinNodeLength) {
        return std::nullopt;
    }
    size_t length = LoadLe16(&b[start]);
    if (length < kMinNodeLength || length > limit - start) {
        return std::nullopt;
    }
    Node n;
    n.end = start + length;
    n.isText = LoadLe16(&b[start + 4]) == 1;
    n.keyStart = start + 6;
    size_t p = n.keyStart;
    while (p + 2 <= n.end && LoadLe16(&b[p]) != 0) {
        p += 2;
    }
    if (p + 2 > n.end) {
        return std::nullopt;
    }
    n.keyUnits = (p - n.keyStart) / 2;
    // The root's key has 15 characters, so its NUL ends at 38 and its value starts at 40. The
    // minimum covers a node that ends right after its key, without padding.
    n.valueStart = std::min(Align4(p + 2), n.end);
    size_t declared = LoadLe16(&b[start + 2]);
    // The text "1.0" with its NUL declares 4 units, or 8 bytes. If a compiler stored 8 instead,
    // the doubled size of 16 would be cut at the node's end.
    n.valueSize = std::min(n.isText ? declared * 2 : declared, n.end - n.valueStart);
    n.childrenStart = Align4(n.valueStart + n.valueSize);
    return n;
}

char Fold(uint16_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
}

bool KeyIs(std::span<const uint8_t> b, const Node& n, std::string_view name) {
    if (n.keyUnits != name.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        uint16_t unit = LoadLe16(&b[n.keyStart + 2 * i]);
        auto c = static_cast<unsigned char>(name[i]);
        // The range tests come before Fold(), whose narrowing to char would otherwise let the unit
        // 0x0161 pass for 'a'.
        if (unit >= 0x80 || c >= 0x80 || Fold(unit) != Fold(c)) {
            return false;
        }
    }
    return true;
}

std::optional<Node> FindChild(std::span<const uint8_t> b, const Node& parent,
                              std::string_view name) {
    size_t p = parent.childrenStart;
    while (p < parent.end) {
        std::optional<Node> child = ReadNode(b, p, parent.end);
        if (!child) {
            return std::nullopt;
        }
        if (KeyIs(b, *child, name)) {
            return child;
        }
        // Padding between siblings is not part of a node's length: a child ending at 70 is
        // followed by one at 72.
        p = Align4(child->end);
    }
    return std::nullopt;
}

VersionValue ValueOf(std::span<const uint8_t> b, const Node& n) {
    VersionValue v;
    v.isText = n.isText;
    const uint8_t* p = b.data() + n.valueStart;
    if (!n.isText) {
        v.bytes.assign(p, p + n.valueSize);
        return v;
    }
    v.bytes.reserve(n.valueSize / 2);
    for (size_t i = 0; i + 2 <= n.valueSize; i += 2) {
        uint16_t unit = LoadLe16(p + i);
        v.bytes.push_back(unit < 0x80 ? static_cast<uint8_t>(unit) : uint8_t{'?'});
    }
    return v;
}

}  // namespace

std::optional<VersionValue> QueryVersionBlock(std::span<const uint8_t> block,
                                              std::string_view subBlock) {
    std::optional<Node> node = ReadNode(block, 0, block.size());
    size_t pos = 0;
    // A name that is not found empties `node`, which ends the loop. For a lone backslash no name
    // is looked up, so the root stays selected.
    while (node && pos < subBlock.size()) {
        size_t next = std::min(subBlock.find('\\', pos), subBlock.size());
        if (next > pos) {
            node = FindChild(block, *node, subBlock.substr(pos, next - pos));
        }
        pos = next + 1;
    }
    if (!node) {
        return std::nullopt;
    }
    return ValueOf(block, *node);
}

size_t VersionBlockLength(std::span<const uint8_t> bytes) {
    std::optional<Node> root = ReadNode(bytes, 0, bytes.size());
    // The root starts at offset 0, so its end is also its length.
    return root ? root->end : 0;
}

std::optional<VersionTranslation> FirstTranslation(std::span<const uint8_t> value) {
    if (value.size() < 4) {
        return std::nullopt;
    }
    return VersionTranslation{LoadLe16(&value[0]), LoadLe16(&value[2])};
}

std::string StringTableKey(VersionTranslation translation) {
    std::string key;
    for (unsigned v : {translation.language, translation.codePage}) {
        char text[16];
        int n = std::snprintf(text, sizeof text, "000%x", v);
        // 0x4B0 prints as "0004b0" and keeps "04b0". Even 0 prints four characters, so the start
        // never falls before the buffer.
        key.append(text + n - 4, 4);
    }
    return key;
}

std::string TextUpToNul(std::span<const uint8_t> value) {
    auto nul = std::find(value.begin(), value.end(), uint8_t{0});
    return std::string(value.begin(), nul);
}
