#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most an agent receives in one datagram.
inline constexpr size_t kMaxAnswerBytes = 8192;

struct ListAnswer {
    std::vector<uint8_t> bytes;  // the command-16 packet as it is sent
    int32_t entries = 0;
};

// A list file's text (orvane-tool's packet form, "cmd" 16 or absent) as the answer to send: head
// length = encoded size, at most kMaxAnswerBytes. A file that is not such a list is a ToolError.
ListAnswer EncodeListAnswer(const std::string& jsonText);
