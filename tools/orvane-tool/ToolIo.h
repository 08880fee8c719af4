#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes of FILE, or of standard input for "-".
std::vector<uint8_t> ReadInput(const std::string& path);
std::string ReadInputText(const std::string& path);
void WriteOutput(const std::vector<uint8_t>& bytes);
void WriteOutput(const std::string& text);
