#pragma once

#include <cstdint>
#include <vector>

#include "common/JsonFields.h"

// The payload of the package catalog file as JSON: {"records": [{"id": N, "num2": N,
// "text3": TEXT, "text4": TEXT, "num5": N, "text6": TEXT, "exePath": TEXT, "num8": N,
// "flag": N, "num10".."num16": N, "text17".."text20": TEXT, "num21".."num25": N}, ...]}.
// A fixed text (text3, text4, text6, exePath) shows the bytes before its first zero when only
// zeros follow, else all of its 33 or 65 bytes; on encoding it is padded with zeros. A missing
// variable text is a single zero byte, as in a new record.
Json CatalogToJson(const std::vector<uint8_t>& payload, uint32_t* trailingBytes = nullptr);
std::vector<uint8_t> CatalogFromJson(const Json& json);
