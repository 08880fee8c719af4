#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "BasePlatform/VarLengthField.h"

// Texts are byte strings, shown in JSON so that they round-trip exactly:
// - as a JSON string when the bytes are valid UTF-8: the bytes are the string's UTF-8 encoding,
//   a zero byte is "\u0000" (so "abc\u0000" is the four bytes of a text with its terminator);
// - otherwise as {"hex": "b0a1..."}, two hex digits a byte (spaces allowed on input).
nlohmann::ordered_json ByteTextToJson(const std::string& bytes);
std::string ByteTextFromJson(const nlohmann::ordered_json& value, const std::string& field);

bool IsValidUtf8(const std::string& bytes);

// Every stored byte of a text field, and the reverse.
std::string TextBytes(const TVarLengthField<char, 0, 1>& field);
void SetTextBytes(TVarLengthField<char, 0, 1>& field, const std::string& bytes);
