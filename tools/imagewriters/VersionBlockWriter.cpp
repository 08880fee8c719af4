#include "imagewriters/VersionBlockWriter.h"

#include <algorithm>
#include <array>
#include <utility>

#include "image/ByteOrder.h"
#include "image/VersionBlock.h"

namespace {

// The root counts as level 1, and the usual tree has four levels: root, StringFileInfo, string
// table, string. The limit also bounds the recursion in Encode.
constexpr int kMaxDepth = 8;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kFixedInfoVersion = 0x00010000;
constexpr uint32_t kFileFlagsMask = 0x3F;
constexpr uint32_t kOsWindowsNt = 0x00040004;
constexpr uint32_t kTypeApplication = 1;

void PadTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

void AppendUnits(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
}

// Appends one node and, by recursion, its children. The Translation node, for example, takes 6
// header bytes and 24 for its key with terminator, is padded from 30 to 32, and ends at length 36
// after its 4-byte value. On false, `out` holds a partial block that must not be used.
bool Encode(const VersionNode& node, int depth, std::vector<uint8_t>& out) {
    if (depth > kMaxDepth) {
        return false;
    }
    size_t valueLength = node.isText ? node.text.size() : node.binary.size();
    if (valueLength > 0xFFFF) {
        return false;
    }
    // Offsets are from the start of the block: `out` holds the block so far, and every node
    // starts on a 32-bit boundary of it.
    size_t start = out.size();
    // Room for three 16-bit fields (length, value length, type), which are stored at the end.
    out.resize(start + 6);
    AppendUnits(out, node.key);
    AppendUnits(out, std::u16string(1, u'\0'));
    // Padding only before what follows: a node without value or children ends with its key.
    if (valueLength > 0) {
        PadTo4(out);
    }
    if (node.isText) {
        AppendUnits(out, node.text);
    } else {
        out.insert(out.end(), node.binary.begin(), node.binary.end());
    }
    for (const VersionNode& child : node.children) {
        PadTo4(out);
        if (!Encode(child, depth + 1, out)) {
            return false;
        }
    }
    // Includes the padding between children but not the padding after this node, which the parent
    // adds before the next sibling. For the root this caps the whole block at 65535 bytes.
    size_t length = out.size() - start;
    if (length > 0xFFFF) {
        return false;
    }
    // Addressed through `start` because appending children may have moved the vector's buffer.
    StoreLe16(&out[start], static_cast<uint16_t>(length));
    StoreLe16(&out[start + 2], static_cast<uint16_t>(valueLength));
    StoreLe16(&out[start + 4], node.isText ? 1 : 0);
    return true;
}

std::optional<std::u16string> Widen(const std::string& text) {
    std::u16string wide;
    for (char c : text) {
        // Where plain char is signed, bytes from 0x80 up would be negative and pass the test below
        // without this cast.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            return std::nullopt;
        }
        wide.push_back(byte);
    }
    return wide;
}

// "7.1.0.5" -> {7, 1, 0, 5}: up to four decimal numbers, each cut to 16 bits, reading stops at
// the first character that is neither a digit nor a dot between numbers.
std::array<uint16_t, 4> VersionNumbers(const std::string& text) {
    std::array<uint16_t, 4> parts{};
    size_t i = 0;
    for (size_t part = 0; part < parts.size(); ++part) {
        uint32_t value = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Large numbers stick at 65535 rather than wrap, so 70000 gives 65535. Clamping at
            // each digit also keeps the 32-bit product from overflowing.
            value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[i] - '0'), 0xFFFF);
            ++i;
            ++digits;
        }
        parts[part] = static_cast<uint16_t>(value);
        // Parts not reached keep their 0: "7.1" gives {7, 1, 0, 0}, and "7..5" stops at the empty
        // second number with {7, 0, 0, 0}.
        if (digits == 0 || i >= text.size() || text[i] != '.') {
            break;
        }
        ++i;
    }
    return parts;
}

std::vector<uint8_t> FixedFileInfo(const std::string& fileVersion,
                                   const std::string& productVersion) {
    std::array<uint16_t, 4> file = VersionNumbers(fileVersion);
    std::array<uint16_t, 4> product = VersionNumbers(productVersion);
    const uint32_t fields[13] = {
        kFixedInfoSignature,
        kFixedInfoVersion,
        static_cast<uint32_t>(file[0]) << 16 | file[1],
        static_cast<uint32_t>(file[2]) << 16 | file[3],
        static_cast<uint32_t>(product[0]) << 16 | product[1],
        static_cast<uint32_t>(product[2]) << 16 | product[3],
        kFileFlagsMask,
        0,
        kOsWindowsNt,
        kTypeApplication,
        0,
        0,
        0,
    };
    std::vector<uint8_t> out(sizeof fields);
    for (size_t i = 0; i < 13; ++i) {
        StoreLe32(&out[4 * i], fields[i]);
    }
    return out;
}

VersionNode TextNode(std::u16string key, std::u16string text) {
    VersionNode node;
    node.key = std::move(key);
    node.isText = true;
    node.text = std::move(text);
    return node;
}

}  // namespace

std::optional<std::vector<uint8_t>> EncodeVersionNode(const VersionNode& node) {
    std::vector<uint8_t> out;
    if (!Encode(node, 1, out)) {
        return std::nullopt;
    }
    return out;
}

std::optional<VersionNode> UsualVersionTree(const VersionStrings& strings) {
    std::optional<std::u16string> product = Widen(strings.productVersion);
    std::optional<std::u16string> file = Widen(strings.fileVersion);
    std::optional<std::u16string> key = Widen(StringTableKey({strings.language, strings.codePage}));
    if (!product || !file || !key) {
        return std::nullopt;
    }
    VersionNode table = TextNode(*key, u"");
    // An empty product version, unlike an empty file version, still gets its string, holding just
    // the terminator.
    if (!file->empty()) {
        table.children.push_back(TextNode(u"FileVersion", *file + u'\0'));
    }
    table.children.push_back(TextNode(u"ProductVersion", *product + u'\0'));

    VersionNode stringInfo = TextNode(u"StringFileInfo", u"");
    stringInfo.children.push_back(std::move(table));

    VersionNode translation;
    translation.key = u"Translation";
    translation.binary.resize(4);
    StoreLe16(&translation.binary[0], strings.language);
    StoreLe16(&translation.binary[2], strings.codePage);
    VersionNode varInfo = TextNode(u"VarFileInfo", u"");
    varInfo.children.push_back(std::move(translation));

    VersionNode root;
    root.key = u"VS_VERSION_INFO";
    root.binary =
        FixedFileInfo(strings.fileVersion.empty() ? strings.productVersion : strings.fileVersion,
                      strings.productVersion);
    root.children.push_back(std::move(stringInfo));
    root.children.push_back(std::move(varInfo));
    return root;
}

std::optional<std::vector<uint8_t>> BuildVersionBlock(const VersionStrings& strings) {
    std::optional<VersionNode> tree = UsualVersionTree(strings);
    if (!tree) {
        return std::nullopt;
    }
    return EncodeVersionNode(*tree);
}
