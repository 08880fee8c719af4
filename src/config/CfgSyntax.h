#pragma once

#include <cstdint>
#include <vector>

#include "BasePlatform/MbString.h"

// The small section-and-key syntax of the configuration file. Every search is byte-wise,
// case-sensitive and multibyte-aware in `page`, and a text ends at its first zero byte.

// The one section that is read; its first occurrence counts.
inline constexpr char kCfgSectionHeader[] = "[OrvaneDetect]";

// From the first "[OrvaneDetect]" up to, not including, the next "[" after it (or to the end);
// empty when the header does not occur.
CString GetSectionText(const CString& text, const CCodePage& page = CCodePage::System());

// The value of `key` (written with its '=', as "ReportSvr=") in the "[OrvaneDetect]" body of
// `section`: the text after the key's first occurrence, wherever it stands, up to the first
// "\r\n" or the end of the body. Nothing is trimmed. Empty when the header or the key is missing.
CString GetKeyValue(const CString& section, const CString& key,
                    const CCodePage& page = CCodePage::System());

// Cuts `text` at every `separator` into `pieces` (which it replaces) and returns their number:
// n separators give n + 1 pieces, empty ones included. An empty separator cuts nothing.
int SplitString(const CString& text, const CString& separator, std::vector<CString>& pieces,
                const CCodePage& page = CCodePage::System());

// True when every character of `text` is one of "0123456789"; the empty text passes.
bool IsAllDigits(const CString& text);

// The text as a decimal number, read as strtol does with a 32-bit long: leading white space, an
// optional sign, then digits up to the first other character; no digits give 0, and a number
// out of range gives the nearest end of the range.
int32_t StrToLong32(const CString& text);
