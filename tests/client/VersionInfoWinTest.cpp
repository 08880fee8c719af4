#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "image/StreamByteSource.h"
#include "image/VersionBlock.h"
#include "image/VersionResource.h"
#include "os/VersionInfo.h"

// Windows only: the version API (through the seam) and the portable reader must agree on the
// same PE files, the fixtures built from .rc files and DLLs of the system.
namespace {

namespace fs = std::filesystem;

struct Answer {
    bool hasBlock = false;
    std::optional<VersionTranslation> translation;
    std::optional<std::string> productVersion;
    std::optional<std::vector<uint8_t>> fixedInfo;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
    out << (a.hasBlock ? "block" : "no block");
    if (a.translation) {
        out << ", translation " << StringTableKey(*a.translation);
    }
    if (a.productVersion) {
        out << ", ProductVersion \"" << *a.productVersion << "\"";
    }
    return out;
}

// Each query is a function from sub-block to value, so that both sides ask the same way.
template <typename Query>
Answer Ask(bool hasBlock, Query query) {
    Answer a;
    a.hasBlock = hasBlock;
    if (!hasBlock) {
        return a;
    }
    a.fixedInfo = query("\\");
    std::optional<std::vector<uint8_t>> pairs = query("\\VarFileInfo\\Translation");
    if (pairs) {
        a.translation = FirstTranslation(*pairs);
    }
    if (a.translation) {
        std::optional<std::vector<uint8_t>> text =
            query("\\StringFileInfo\\" + StringTableKey(*a.translation) + "\\ProductVersion");
        if (text) {
            a.productVersion = TextUpToNul(*text);
        }
    }
    return a;
}

Answer AskTheApi(const std::string& path) {
    std::vector<uint8_t> block = os::ReadFileVersionInfo(path);
    return Ask(!block.empty(),
               [&](const std::string& sub) { return os::QueryVersionValue(block, sub); });
}

Answer AskTheReader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    StreamByteSource source(in);
    VersionResource found = ReadVersionResource(source);
    return Ask(found.status == VersionResourceStatus::kFound,
               [&](const std::string& sub) -> std::optional<std::vector<uint8_t>> {
                   std::optional<VersionValue> v = QueryVersionBlock(found.block, sub);
                   if (!v) {
                       return std::nullopt;
                   }
                   return v->bytes;
               });
}

bool IsAscii(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Windows chooses among the languages of a version resource by the user's UI languages (then
// English, then the first), the reader always takes the first. A file with one version language
// must give the same translation; one with several (Wine's kernel32.dll lists 0x0401 before
// 0x0409) may give another pair, but the same fixed information and ProductVersion.
void ExpectSameAnswers(const std::string& path, bool oneLanguage) {
    Answer api = AskTheApi(path);
    Answer reader = AskTheReader(path);
    SCOPED_TRACE(path);
    ASSERT_EQ(api.hasBlock, reader.hasBlock) << "API: " << api << "; reader: " << reader;
    EXPECT_EQ(api.fixedInfo, reader.fixedInfo);
    ASSERT_EQ(api.translation.has_value(), reader.translation.has_value());
    if (api.translation && oneLanguage) {
        EXPECT_EQ(api.translation->language, reader.translation->language);
        EXPECT_EQ(api.translation->codePage, reader.translation->codePage);
    }
    ASSERT_EQ(api.productVersion.has_value(), reader.productVersion.has_value())
        << "API: " << api << "; reader: " << reader;
    // The API converts text to the ANSI code page, the reader turns non-ASCII into '?'.
    if (api.productVersion && IsAscii(*api.productVersion)) {
        EXPECT_EQ(api.productVersion, reader.productVersion);
    }
}

TEST(VersionInfoWin, FixturesGiveTheirVersions) {
    struct Case {
        const char* file;
        const char* productVersion;
        uint16_t language;
        uint16_t codePage;
    };
    const Case cases[] = {
        {"version7-pe32plus.dll", "7.1.0.5", 0x0804, 0x04B0},
        {"version8-pe32.dll", "8.0.0.12", 0x0409, 0x04E4},
    };
    int present = 0;
    for (const Case& c : cases) {
        std::string path = std::string(ORVANE_VERSION_FIXTURE_DIR) + "/" + c.file;
        if (!fs::exists(path)) {
            continue;
        }
        ++present;
        Answer api = AskTheApi(path);
        ASSERT_TRUE(api.translation) << path;
        EXPECT_EQ(api.translation->language, c.language) << path;
        EXPECT_EQ(api.translation->codePage, c.codePage) << path;
        EXPECT_EQ(api.productVersion, c.productVersion) << path;
        ExpectSameAnswers(path, true);
    }
    if (present == 0) {
        GTEST_SKIP() << "no PE fixtures: mingw-w64 was not found at build time";
    }
}

TEST(VersionInfoWin, SystemDllsGiveTheSameAnswers) {
    const char* names[] = {"kernel32.dll", "user32.dll",   "comctl32.dll", "shell32.dll",
                           "ole32.dll",    "advapi32.dll", "version.dll",  "notepad.exe"};
    int present = 0;
    for (const char* name : names) {
        std::string path = std::string("C:\\windows\\system32\\") + name;
        if (!fs::exists(path)) {
            continue;
        }
        ++present;
        ExpectSameAnswers(path, false);
    }
    if (present == 0) {
        GTEST_SKIP() << "no system DLLs found";
    }
}

TEST(VersionInfoWin, FilesWithoutABlockGiveNothing) {
    EXPECT_TRUE(os::ReadFileVersionInfo("C:\\no\\such\\file.dll").empty());
    EXPECT_FALSE(os::QueryVersionValue({}, "\\"));
    std::string folder = fs::temp_directory_path().string();
    EXPECT_TRUE(os::ReadFileVersionInfo(folder).empty());
}

}  // namespace
