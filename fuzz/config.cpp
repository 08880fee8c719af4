// The text of the configuration file, read as the configuration's load reads it, in the GBK code
// page and in a single-byte one: the section, both keys, the server list and the numbers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Require.h"
#include "config/CfgSyntax.h"
#include "config/DNCfg.h"
#include "config/SvrAddrList.h"

namespace {

// What strtol gives for `text` with a 32-bit long: leading white space, a sign, decimal digits,
// the nearest end of the range when out of it.
int32_t ReferenceLong32(const CString& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

void CheckNumber(const CString& text) {
    Require(StrToLong32(text) == ReferenceLong32(text), "a number reads as strtol reads it");
}

bool IsSubText(const CString& part, const CString& whole) {
    return whole.find(part) != CString::npos;
}

void CheckPage(const CString& text, const CCodePage& page, bool singleByte) {
    const CString content(text.c_str());  // the file's text ends at its first zero byte
    CString section = GetSectionText(content, page);
    Require(section.empty() || section.rfind(kCfgSectionHeader, 0) == 0,
            "a section starts with its header");
    Require(IsSubText(section, content), "a section is a part of the text");

    for (const char* key : {kReportSvrKey, kBroadcastPortKey}) {
        CString value = GetKeyValue(section, key, page);
        Require(IsSubText(value, section), "a value is a part of its section");
        if (singleByte) {
            Require(value.find("\r\n") == CString::npos, "a value ends at its line's end");
        }
        CheckNumber(value);
    }

    CSvrAddrList list;
    ParseSvrList(list, GetKeyValue(section, kReportSvrKey, page), page);
    LoadDefaultSvrs(list, page);
    for (const SvrAddr& svr : list.m_vecCfgSvr) {
        Require(svr.m_nPort >= 0, "a port of digits is not negative");
        // In GBK a ';' can be the second byte of a character, and stays in the host.
        Require(!singleByte || svr.m_strHost.find(';') == CString::npos,
                "a host holds no separator");
        for (const SvrAddr& def : list.m_vecDefSvr) {
            Require(MbsICmp(def.m_strHost.c_str(), svr.m_strHost.c_str(), page) != 0,
                    "no default repeats a configured host");
        }
    }

    std::vector<CString> pieces;
    int n = SplitString(content, ";", pieces, page);
    Require(n >= 1 && static_cast<size_t>(n) == pieces.size(), "a split gives its count");
    if (singleByte) {
        CString joined = pieces[0];
        for (size_t i = 1; i < pieces.size(); ++i) {
            joined += ";" + pieces[i];
        }
        Require(joined == content, "the pieces join to the text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Only the first MiB of the file is read.
    if (size > kMaxCfgFileBytes) {
        return 0;
    }
    const CString text(reinterpret_cast<const char*>(data), size);
    CheckPage(text, CCodePage::Dbcs936(), false);
    CheckPage(text, CCodePage::SingleByte(), true);
    CheckNumber(text);
    return 0;
}
