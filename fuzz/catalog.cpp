// The payload of the package catalog file: one count-prefixed list of package records, decoded
// as the catalog's load does. A list that decodes must encode back to exactly the bytes it was
// read from, and the table built from it must find every id with its last record, each path
// ending inside its array. Indexing the same bytes as a loaded file accepts exactly the payloads
// that decode and finds the same records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "BasePlatform/MbString.h"
#include "Require.h"
#include "client/PackageCatalog.h"

namespace {

using PackageList = TVarLengthField<CPackageInfo, 0, 0>;

bool EncodesTo(const PackageList& list, const uint8_t* bytes, uint32_t size) {
    CWritePktStreamData out(size);
    return out.GetSize() == size && list.Write(out) == 0 && out.GetOffset() == size &&
           std::memcmp(out.GetBuffer(), bytes, size) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > std::numeric_limits<uint32_t>::max()) {
        return 0;
    }
    CReadPktStreamData stream(data, static_cast<uint32_t>(size));
    PackageList list;
    const bool decoded = list.Read(stream) == 0;
    // The catalog indexes a payload without decoding it: it must accept exactly what decodes.
    CDataFilePayload payload;
    Require(payload.CopyFrom(data, static_cast<uint32_t>(size)), "the payload is held");
    CPackageCatalog indexed;
    Require(indexed.Adopt(payload) == decoded, "the index accepts what the list decodes");
    if (!decoded) {
        return 0;
    }
    const uint32_t consumed = stream.GetOffset();
    Require(list.GetLength() == consumed, "the length is what was read");
    Require(EncodesTo(list, data, consumed), "the list encodes back to its bytes");

    // A second read into the filled list replaces it whole.
    CReadPktStreamData again(data, consumed);
    Require(list.Read(again) == 0 && again.GetRoom() == 0, "the same bytes decode again");
    Require(EncodesTo(list, data, consumed), "a list read over another encodes the same");

    CPackageCatalog catalog;
    catalog.ReplaceAll(list);
    Require(catalog.GetCount() == indexed.GetCount(), "both tables hold the same ids");
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        CPackageInfo info;
        info.m_dwId = list[i].m_dwId;
        Require(catalog.GetPackageInfo(info), "every id is in the table");
        CPackageInfo same;
        same.m_dwId = info.m_dwId;
        Require(
            indexed.GetPackageInfo(same) && std::strcmp(same.m_szExePath, info.m_szExePath) == 0,
            "both tables give an id the same record");
        Require(info.m_szExePath[CPackageInfo::kLongText - 1] == '\0', "a stored path ends");
        // The watch list takes the name after the last backslash, in either code page.
        for (const CCodePage* page : {&CCodePage::Dbcs936(), &CCodePage::SingleByte()}) {
            const char* separator = MbsRChr(info.m_szExePath, '\\', *page);
            Require(separator == nullptr ||
                        (separator >= info.m_szExePath &&
                         separator < info.m_szExePath + std::strlen(info.m_szExePath)),
                    "the separator lies in the path");
        }
    }
    return 0;
}
