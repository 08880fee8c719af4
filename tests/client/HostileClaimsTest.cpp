#include <gtest/gtest.h>

#include <algorithm>

#include "CatalogFixtures.h"
#include "TestBytes.h"
#include "client/LabelMap.h"
#include "client/PackageCatalog.h"

// Data files whose counts and lengths claim far more than the file holds. Each is refused, and
// no single request to the allocation routines is larger than the file, or than the array of
// the records the file really holds (a record takes more room in memory than on disk): a claim
// is weighed against the bytes that are there before anything is allocated for it.
namespace {

using fixtures::PutU32;
using fixtures::WithTrailer;

void SetU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) {
    ASSERT_LE(offset + 4, bytes.size());
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

struct Claim {
    const char* name;
    std::vector<uint8_t> payload;
    // The bytes in memory of the records the file holds (or could hold at their smallest).
    uint64_t records;
};

// Loads each file with every allocation watched; `load` is false when the file is refused.
template <typename Load>
void ExpectRefusedWithinTheFile(const std::vector<Claim>& claims, Load load) {
    TempDir dir;
    for (const Claim& c : claims) {
        std::vector<uint8_t> file = WithTrailer(c.payload);
        std::string path = dir.Write("claim.dat", file);
        AllocFailureScope watch(0);
        EXPECT_FALSE(load(path)) << c.name;
        EXPECT_GT(watch.Requests(), 0) << c.name;
        EXPECT_LE(watch.LargestRequest(), std::max<uint64_t>(file.size(), c.records)) << c.name;
    }
}

TEST(HostileClaims, CatalogCountsAndLengths) {
    std::vector<uint8_t> one = fixtures::Catalog({{1, "a.exe"}}, 1);
    constexpr size_t kFirstText = 4 + 273;
    auto withU32 = [](std::vector<uint8_t> bytes, size_t offset, uint32_t v) {
        SetU32(bytes, offset, v);
        return bytes;
    };
    // As many records as the bytes could hold at their smallest, none of them whole: the record
    // array is allocated before the records turn out bad, at the records' size in memory.
    std::vector<uint8_t> fits = {0, 0, 0, 10};
    fits.resize(4 + 10 * CPackageInfo::kMinWireSize, 0xFF);
    const std::vector<Claim> claims = {
        {"count 0xFFFFFFFF", withU32(one, 0, 0xFFFFFFFFu), sizeof(CPackageInfo)},
        {"count 1000 with one record", withU32(one, 0, 1000), sizeof(CPackageInfo)},
        {"first text 0x7FFFFFFF bytes", withU32(one, kFirstText, 0x7FFFFFFFu),
         sizeof(CPackageInfo)},
        {"last text one byte more than is left",
         withU32(one, kFirstText + 15, static_cast<uint32_t>(one.size() - (kFirstText + 19) + 1)),
         sizeof(CPackageInfo)},
        {"ten records' worth of bad bytes", fits, 10 * sizeof(CPackageInfo)},
    };
    ExpectRefusedWithinTheFile(claims, [](const std::string& path) {
        CPackageCatalog catalog;
        bool loaded = catalog.LoadFromFile(path);
        EXPECT_EQ(catalog.GetCount(), 0u);
        return loaded;
    });
}

TEST(HostileClaims, LabelMenuCountsAndLengths) {
    // One unit named "A": head 0-11, unit count 12, the name's length 24, the second text's
    // length 34, the attribute count 38, one attribute 42-48, the final word 49.
    const std::vector<uint8_t> one = fixtures::LabelMenu({{1, "A"}});
    ASSERT_EQ(one.size(), 53u);
    auto withU32 = [&](size_t offset, uint32_t v) {
        std::vector<uint8_t> bytes = one;
        SetU32(bytes, offset, v);
        return bytes;
    };
    std::vector<uint8_t> fits(one.begin(), one.begin() + 38);
    PutU32(fits, 1000);
    fits.resize(fits.size() + 1000 * CGeneralType::kMinWireSize, 0x09);  // type 9 does not exist
    const std::vector<Claim> claims = {
        {"unit count 0xFFFFFFFF", withU32(12, 0xFFFFFFFFu), sizeof(CLabelMenuUnit)},
        {"unit count 3 with one unit", withU32(12, 3), sizeof(CLabelMenuUnit)},
        {"name 0x7FFFFFFF bytes", withU32(24, 0x7FFFFFFFu), sizeof(CLabelMenuUnit)},
        {"second text one byte more than is left", withU32(34, 53 - 38 + 1),
         sizeof(CLabelMenuUnit)},
        {"attribute count 0x40000000", withU32(38, 0x40000000u), sizeof(CLabelMenuUnit)},
        {"attribute count 0xFFFFFFFF", withU32(38, 0xFFFFFFFFu), sizeof(CLabelMenuUnit)},
        {"a thousand attributes' worth of bad bytes", fits, 1000 * sizeof(CGeneralType)},
    };
    ExpectRefusedWithinTheFile(claims, [](const std::string& path) {
        g_mapLabelName.clear();
        LoadLabelMap(path);
        return !g_mapLabelName.empty();
    });
    // The same file with its claims true is read.
    TempDir dir;
    LoadLabelMap(dir.Write("LabelMenu", WithTrailer(one)));
    EXPECT_EQ(g_mapLabelName, (std::map<int32_t, CString>{{1, "A"}}));
    g_mapLabelName.clear();
}

}  // namespace
