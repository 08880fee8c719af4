#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/JsonFields.h"

// The bytes of FILE, or of standard input for "-".
std::vector<uint8_t> ReadInput(const std::string& path);
std::string ReadInputText(const std::string& path);
void WriteOutput(const std::vector<uint8_t>& bytes);
void WriteOutput(const std::string& text);

// The input's text as JSON; not JSON is a ToolError that names the input and the line and column.
Json ReadJsonInput(const std::string& path);

// The arguments of a decoding verb: [--lenient] [FILE|-].
struct DecodeArgs {
    std::string input = "-";
    bool lenient = false;  // bytes left over after the data are a note, not an error
};
DecodeArgs ParseDecodeArgs(const std::vector<std::string>& args);

// What a decoding verb does with `trailing` bytes left over after the `what` it decoded: an error
// unless lenient, then a note on standard error.
void CheckLeftOver(const DecodeArgs& args, uint32_t trailing, const char* what);
