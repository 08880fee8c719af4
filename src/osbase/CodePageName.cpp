#include "osbase/CodePageName.h"

#include <cctype>
#include <string>

namespace os {

namespace {

std::string Normalise(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '-' && c != '_') {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

}  // namespace

CodePageId CodePageFromSetting(std::string_view setting) {
    return setting == "936" ? CodePageId::k936 : CodePageId::kSingleByte;
}

CodePageId CodePageFromLocaleName(std::string_view locale) {
    size_t dot = locale.find('.');
    if (dot == std::string_view::npos) {
        return CodePageId::kSingleByte;
    }
    std::string_view codeset = locale.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    std::string name = Normalise(codeset);
    bool gbk = name == "GBK" || name == "GB2312" || name == "GB18030" || name == "CP936";
    return gbk ? CodePageId::k936 : CodePageId::kSingleByte;
}

}  // namespace os
