#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/JsonFields.h"
#include "protocol/Stamp.h"

// The most an agent receives in one datagram.
inline constexpr size_t kMaxAnswerBytes = 8192;

// What a list file says, judged by the one set of rules that the report server and orvane-tool
// share. A list file is orvane-tool's JSON form of a command-16 packet, "cmd" 16 or left out;
// the answer's head length is always the encoded size. An error keeps the file from being
// served; a warning does not.
struct ListFile {
    std::vector<uint8_t> answer;  // the command-16 packet as it is sent; empty after an error
    int32_t entries = 0;
    Stamp stamp;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;

    bool Good() const { return errors.empty(); }
    // Every error in one line, "; " between them.
    std::string ErrorText() const;
};

ListFile CheckListText(const std::string& text);

// The JSON of a list file, or a ToolError with the reason (line and column for bad syntax).
Json ParseListJson(const std::string& text);

// A JSON library's message without its internal prefix ("[json.exception...] ").
std::string PlainJsonMessage(const std::exception& e);
