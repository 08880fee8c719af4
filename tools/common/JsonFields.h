#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// Reads the fields of one JSON object with range checks. Every key must be one the reader knows
// (a misspelt key is an error, not a silent default); a missing number is 0.
class JsonFields {
public:
    JsonFields(const Json& object, std::string where, std::initializer_list<const char*> known);
    JsonFields(const Json& object, std::string where, const std::vector<const char*>& known);

    bool Has(const char* key) const;
    const Json& Get(const char* key) const;
    uint8_t U8(const char* key) const { return static_cast<uint8_t>(Unsigned(key, 0xFF)); }
    uint16_t U16(const char* key) const { return static_cast<uint16_t>(Unsigned(key, 0xFFFF)); }
    uint32_t U32(const char* key) const {
        return static_cast<uint32_t>(Unsigned(key, 0xFFFFFFFFu));
    }
    int32_t I32(const char* key) const;
    std::string Text(const char* key) const;
    // An array field (absent: empty).
    const Json& Array(const char* key) const;
    std::string Where(const char* key) const { return m_where + "." + key; }
    const std::string& Where() const { return m_where; }

private:
    uint64_t Unsigned(const char* key, uint64_t max) const;

    const Json& m_object;
    std::string m_where;
};

// The library's message in words, without its "[json.exception.parse_error.101] " prefix.
std::string JsonErrorText(const nlohmann::json::exception& error);
