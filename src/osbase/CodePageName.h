#pragma once

#include <string_view>

namespace os {

enum class CodePageId {
    kSingleByte,  // single-byte pages and UTF-8: no byte starts a double-byte character
    k936,         // GBK: a byte 0x81 to 0xFE is a lead byte and the next byte belongs to it
};

// "936" gives GBK; anything else ("65001" among them) a page without lead bytes.
CodePageId CodePageFromSetting(std::string_view setting);
// A locale name such as "zh_CN.GBK" gives GBK when its codeset is GBK, GB2312, GB18030 or CP936
// (in any letter case, with or without '-' and '_'); anything else a page without lead bytes.
CodePageId CodePageFromLocaleName(std::string_view locale);

}  // namespace os
