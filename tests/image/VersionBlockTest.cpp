#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TestBytes.h"
#include "image/ByteOrder.h"
#include "image/VersionBlock.h"
#include "image/VersionFixtures.h"
#include "imagewriters/VersionBlockWriter.h"

namespace {

const char kProductPath[] = "\\StringFileInfo\\080404b0\\ProductVersion";

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

VersionNode TextNode(std::u16string key, std::u16string text) {
    VersionNode node;
    node.key = std::move(key);
    node.isText = true;
    node.text = std::move(text);
    return node;
}

// The usual tree with a change made to it; the string table is root.children[0].children[0],
// its ProductVersion the last of its children, the Var "Translation" root.children[1].children[0].
std::vector<uint8_t> ChangedBlock(void (*change)(VersionNode&)) {
    VersionStrings strings;
    strings.productVersion = "7.1.0.5";
    VersionNode root = UsualVersionTree(strings).value();
    change(root);
    return EncodeVersionNode(root).value();
}

VersionNode& Table(VersionNode& root) {
    return root.children[0].children[0];
}

VersionNode& ProductVersion(VersionNode& root) {
    return Table(root).children.back();
}

TEST(VersionBlock, StringTableKeyIsFourLowerCaseHexDigitsEach) {
    struct Case {
        uint16_t language;
        uint16_t codePage;
        const char* key;
    };
    const Case cases[] = {
        {0x0804, 0x04B0, "080404b0"}, {0x0409, 0x04E4, "040904e4"}, {0x0000, 0x0000, "00000000"},
        {0xFFFF, 0xFFFF, "ffffffff"}, {0x0001, 0x0010, "00010010"}, {0xABCD, 0x00AB, "abcd00ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringTableKey({c.language, c.codePage}), c.key) << c.key;
    }
}

TEST(VersionBlock, FirstTranslationNeedsOneWholePair) {
    EXPECT_FALSE(FirstTranslation(Hex("")));
    EXPECT_FALSE(FirstTranslation(Hex("04 08 B0")));
    std::optional<VersionTranslation> t = FirstTranslation(Hex("04 08 B0 04 09 04 E4 04"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->language, 0x0804);
    EXPECT_EQ(t->codePage, 0x04B0);
}

TEST(VersionBlock, TextUpToNul) {
    EXPECT_EQ(TextUpToNul(Hex("37 2E 31 00 39")), "7.1");
    EXPECT_EQ(TextUpToNul(Hex("37 2E 31")), "7.1");
    EXPECT_EQ(TextUpToNul(Hex("00 37")), "");
    EXPECT_EQ(TextUpToNul(Hex("")), "");
}

// Known bytes: the key's NUL ends at 10, padding to 12, the value, and a child on the next 32-bit
// boundary after a 2-byte value.
TEST(VersionBlock, EncodesNodesWithThirtyTwoBitPadding) {
    EXPECT_EQ(EncodeVersionNode(TextNode(u"A", std::u16string(u"B\0", 2))).value(),
              Hex("10 00 02 00 01 00  41 00 00 00  00 00  42 00 00 00"));

    VersionNode parent;
    parent.key = u"P";
    parent.binary = {0xAA, 0xBB};
    parent.children.push_back(TextNode(u"C", u""));
    EXPECT_EQ(EncodeVersionNode(parent).value(), Hex("1A 00 02 00 00 00  50 00 00 00  00 00"
                                                     "AA BB 00 00"
                                                     "0A 00 00 00 01 00  43 00 00 00"));
}

TEST(VersionBlock, QueriesPathsLikeTheVersionApi) {
    VersionStrings strings;
    strings.productVersion = "7.1.0.5";
    strings.fileVersion = "7.1.0.9";
    std::vector<uint8_t> block = BuildVersionBlock(strings).value();

    struct Case {
        const char* path;
        bool found;
        bool isText;
        std::vector<uint8_t> value;  // a text up to its NUL, or the binary bytes
    };
    const std::vector<uint8_t> v7105 = {'7', '.', '1', '.', '0', '.', '5'};
    const Case cases[] = {
        {kProductPath, true, true, v7105},
        {"\\stringfileinfo\\080404B0\\PRODUCTVERSION", true, true, v7105},
        {"StringFileInfo\\080404b0\\ProductVersion", true, true, v7105},
        {"\\\\StringFileInfo\\\\080404b0\\ProductVersion\\", true, true, v7105},
        {"\\StringFileInfo\\080404b0\\FileVersion", true, true, Hex("37 2E 31 2E 30 2E 39")},
        {"\\VarFileInfo\\Translation", true, false, Hex("04 08 B0 04")},
        {"\\StringFileInfo\\080404b0", true, true, {}},
        {"\\StringFileInfo\\040904e4\\ProductVersion", false, false, {}},
        {"\\StringFileInfo\\080404b0\\ProductVersio", false, false, {}},
        {"\\StringFileInfo\\080404b0\\ProductVersionX", false, false, {}},
        {"\\StringFileInfo\\080404b0\\ProductVersion\\More", false, false, {}},
        {"\\VarFileInfo\\Translation\\0", false, false, {}},
        {"\\VS_VERSION_INFO", false, false, {}},
    };
    for (const Case& c : cases) {
        std::optional<VersionValue> v = QueryVersionBlock(block, c.path);
        ASSERT_EQ(v.has_value(), c.found) << c.path;
        if (c.found) {
            EXPECT_EQ(v->isText, c.isText) << c.path;
            std::vector<uint8_t> got = v->bytes;
            if (v->isText) {
                std::string text = TextUpToNul(got);
                got.assign(text.begin(), text.end());
            }
            EXPECT_EQ(got, c.value) << c.path;
        }
    }
}

TEST(VersionBlock, RootValueIsTheFixedFileInformation) {
    struct Case {
        const char* productVersion;
        const char* fileVersion;
        uint32_t fileMs, fileLs, productMs, productLs;
    };
    const Case cases[] = {
        {"7.1.0.5", "", 0x00070001, 0x00000005, 0x00070001, 0x00000005},
        {"8.0.0.12", "8.0.1", 0x00080000, 0x00010000, 0x00080000, 0x0000000C},
        {"7.1", "", 0x00070001, 0, 0x00070001, 0},
        {"70000.2.3.4.5", "", 0xFFFF0002, 0x00030004, 0xFFFF0002, 0x00030004},
        {"v7", "7 beta", 0x00070000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        VersionStrings strings;
        strings.productVersion = c.productVersion;
        strings.fileVersion = c.fileVersion;
        std::optional<VersionValue> root =
            QueryVersionBlock(BuildVersionBlock(strings).value(), "\\");
        ASSERT_TRUE(root) << c.productVersion;
        ASSERT_EQ(root->bytes.size(), 52u);
        const uint8_t* f = root->bytes.data();
        EXPECT_EQ(LoadLe32(f), 0xFEEF04BDu);
        EXPECT_EQ(LoadLe32(f + 8), c.fileMs) << c.productVersion;
        EXPECT_EQ(LoadLe32(f + 12), c.fileLs) << c.productVersion;
        EXPECT_EQ(LoadLe32(f + 16), c.productMs) << c.productVersion;
        EXPECT_EQ(LoadLe32(f + 20), c.productLs) << c.productVersion;
    }
}

TEST(VersionBlock, WhatTheModuleReadsFromOddTrees) {
    struct Case {
        const char* name;
        void (*change)(VersionNode&);
        bool hasTranslation;
        std::optional<std::string> productVersion;
    };
    const Case cases[] = {
        {"the usual tree", [](VersionNode&) {}, true, "7.1.0.5"},
        {"no VarFileInfo", [](VersionNode& r) { r.children.pop_back(); }, false, std::nullopt},
        {"a translation array shorter than a pair",
         [](VersionNode& r) { r.children[1].children[0].binary.resize(2); }, false, std::nullopt},
        {"no ProductVersion", [](VersionNode& r) { Table(r).children.pop_back(); }, true,
         std::nullopt},
        {"an empty ProductVersion",
         [](VersionNode& r) { ProductVersion(r).text = std::u16string(1, u'\0'); }, true, ""},
        {"a ProductVersion without value", [](VersionNode& r) { ProductVersion(r).text = u""; },
         true, ""},
        {"a ProductVersion without NUL",
         [](VersionNode& r) { ProductVersion(r).text = u"8.0.0.12"; }, true, "8.0.0.12"},
        {"text beyond ASCII becomes '?', one per code unit",
         [](VersionNode& r) {
             ProductVersion(r).text = std::u16string(u"7.1 \u6D4B\U0001F600\0", 8);
         },
         true, "7.1 ???"},
        {"a string table key in capitals", [](VersionNode& r) { Table(r).key = u"080404B0"; }, true,
         "7.1.0.5"},
        {"a string table of another translation",
         [](VersionNode& r) { Table(r).key = u"040904e4"; }, true, std::nullopt},
        {"the matching table second of two",
         [](VersionNode& r) {
             VersionNode other = Table(r);
             other.key = u"040904e4";
             ProductVersion(r).text = std::u16string(u"7.2\0", 4);
             r.children[0].children.insert(r.children[0].children.begin(), other);
         },
         true, "7.2"},
        {"a first translation whose table is missing",
         [](VersionNode& r) {
             std::vector<uint8_t>& pairs = r.children[1].children[0].binary;
             pairs.insert(pairs.begin(), {0x09, 0x04, 0xE4, 0x04});
         },
         true, std::nullopt},
    };
    for (const Case& c : cases) {
        ModuleView view = ReadAsModule(ChangedBlock(c.change));
        EXPECT_EQ(view.translation.has_value(), c.hasTranslation) << c.name;
        EXPECT_EQ(view.productVersion, c.productVersion) << c.name;
    }
}

TEST(VersionBlock, WriterRoundTrips) {
    struct Case {
        const char* productVersion;
        const char* fileVersion;
        uint16_t language;
        uint16_t codePage;
    };
    const Case cases[] = {
        {"7.1.0.5", "", 0x0804, 0x04B0},
        {"8.0.0.12", "8.0.0.12", 0x0409, 0x04E4},
        {"", "1.2", 0, 0},
        {"9.9.9.9 (build 77)", "", 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        VersionStrings strings{c.productVersion, c.fileVersion, c.language, c.codePage};
        std::vector<uint8_t> block = BuildVersionBlock(strings).value();
        EXPECT_EQ(VersionBlockLength(block), block.size());
        ModuleView view = ReadAsModule(block);
        ASSERT_TRUE(view.translation) << c.productVersion;
        EXPECT_EQ(view.translation->language, c.language);
        EXPECT_EQ(view.translation->codePage, c.codePage);
        EXPECT_EQ(view.productVersion, c.productVersion);
        std::optional<VersionValue> file = QueryVersionBlock(
            block,
            "\\StringFileInfo\\" + StringTableKey({c.language, c.codePage}) + "\\FileVersion");
        EXPECT_EQ(file.has_value(), *c.fileVersion != '\0') << c.productVersion;
    }
}

TEST(VersionBlock, WriterRefusesWhatItCannotWrite) {
    EXPECT_FALSE(BuildVersionBlock({"7.1 \xB2\xE2", "", 0x0804, 0x04B0}));
    EXPECT_FALSE(BuildVersionBlock({std::string(40000, '7'), "", 0x0804, 0x04B0}));

    VersionNode deep = TextNode(u"leaf", u"");
    for (int level = 0; level < 8; ++level) {
        VersionNode parent = TextNode(u"n", u"");
        parent.children.push_back(deep);
        deep = parent;
    }
    EXPECT_FALSE(EncodeVersionNode(deep));
    EXPECT_TRUE(EncodeVersionNode(deep.children[0]));
}

// Hostile blocks: each one is refused or read within its bounds, and the walk ends.
TEST(VersionBlock, DamagedBlocks) {
    std::vector<uint8_t> usual = UsualBlock("7.1.0.5");
    // The first child of the root (StringFileInfo) starts right after the fixed information.
    const size_t firstChild = 40 + 52;
    ASSERT_EQ(LoadLe16(&usual[firstChild + 6]), 'S');

    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        bool rootFound;
        std::optional<std::string> productVersion;
    };
    auto patched = [&](size_t offset, uint16_t value) {
        std::vector<uint8_t> b = usual;
        StoreLe16(&b[offset], value);
        return b;
    };
    std::vector<uint8_t> withoutKeyNul = Hex("0C 00 00 00 00 00 41 00 42 00 43 00");
    const Case cases[] = {
        {"empty", {}, false, std::nullopt},
        {"root of length 0", patched(0, 0), false, std::nullopt},
        {"root shorter than its header and key", patched(0, 7), false, std::nullopt},
        {"root longer than the block", patched(0, static_cast<uint16_t>(usual.size() + 1)), false,
         std::nullopt},
        {"a key without NUL", withoutKeyNul, false, std::nullopt},
        {"a child of length 0", patched(firstChild, 0), true, std::nullopt},
        {"a child longer than its parent", patched(firstChild, 0xFFF0), true, std::nullopt},
        {"a root value longer than the root is cut", patched(2, 0xFFFF), true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QueryVersionBlock(c.block, "\\").has_value(), c.rootFound) << c.name;
        EXPECT_EQ(ReadAsModule(c.block).productVersion, c.productVersion) << c.name;
    }
}

TEST(VersionBlock, TextLongerThanItsNodeIsCutAtTheNode) {
    // Without VarFileInfo, ProductVersion is the last node: a 6-byte header, the key
    // "ProductVersion" and its NUL (30 bytes, already aligned), then "7.1.0.5" and its NUL.
    std::vector<uint8_t> block = ChangedBlock([](VersionNode& r) { r.children.pop_back(); });
    size_t node = block.size() - (6 + 30 + 16);
    ASSERT_EQ(LoadLe16(&block[node + 2]), 8);
    StoreLe16(&block[node + 2], 0xFFFF);
    std::optional<VersionValue> v = QueryVersionBlock(block, kProductPath);
    ASSERT_TRUE(v);
    EXPECT_EQ(Text(v->bytes), std::string("7.1.0.5", 8));
}

// Every proper prefix is refused; every byte set to 0x00 or 0xFF is read without harm.
TEST(VersionBlock, TruncatedAndMutatedBlocks) {
    std::vector<uint8_t> usual = UsualBlock("7.1.0.5");
    const char* paths[] = {"\\", kProductPath, "\\VarFileInfo\\Translation",
                           "\\StringFileInfo\\080404b0"};
    for (size_t size = 0; size < usual.size(); ++size) {
        std::span<const uint8_t> prefix(usual.data(), size);
        for (const char* path : paths) {
            EXPECT_FALSE(QueryVersionBlock(prefix, path)) << size << " " << path;
        }
    }
    for (size_t at = 0; at < usual.size(); ++at) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}}) {
            std::vector<uint8_t> b = usual;
            b[at] = value;
            for (const char* path : paths) {
                std::optional<VersionValue> v = QueryVersionBlock(b, path);
                EXPECT_TRUE(!v || v->bytes.size() <= b.size()) << at << " " << path;
            }
        }
    }
}

}  // namespace
