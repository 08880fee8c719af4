/*
 * Checks a JSON object's keys once, on construction, and then reads its fields by name with type
 * and range checks. Each error carries the path from Where, so a bad value can be found in nested
 * input. The reader keeps only a reference to the object, which must outlive it.
 */
#include "common/JsonFields.h"

#include "common/ByteText.h"
#include "common/ToolError.h"

namespace {

// Array returns a reference, so an absent field needs an empty array that outlives the call.
const Json kEmptyArray = Json::array();

}  // namespace

JsonFields::JsonFields(const Json& object, std::string where,
                       std::initializer_list<const char*> known)
    : JsonFields(object, std::move(where), std::vector<const char*>(known)) {}

JsonFields::JsonFields(const Json& object, std::string where, const std::vector<const char*>& known)
    : m_object(object), m_where(std::move(where)) {
    if (!m_object.is_object()) {
        throw ToolError(m_where + ": expected an object");
    }
    for (const auto& item : m_object.items()) {
        bool ok = false;
        for (const char* key : known) {
            ok = ok || item.key() == key;
        }
        if (!ok) {
            throw ToolError(m_where + ": unknown field \"" + item.key() + "\"");
        }
    }
}

bool JsonFields::Has(const char* key) const {
    return m_object.contains(key);
}

// Throws the library's own exception for an absent key, not a ToolError, so the readers below ask
// Has first.
const Json& JsonFields::Get(const char* key) const {
    return m_object.at(key);
}

uint64_t JsonFields::Unsigned(const char* key, uint64_t max) const {
    // Only an absent key gives 0. A key present with null goes on and fails the type check.
    if (!Has(key)) {
        return 0;
    }
    const Json& v = Get(key);
    // JSON reads every whole number from 0 up as unsigned, so a sign or a fraction fails here.
    if (!v.is_number_unsigned() || v.get<uint64_t>() > max) {
        throw ToolError(Where(key) + ": expected a whole number from 0 to " + std::to_string(max));
    }
    return v.get<uint64_t>();
}

int32_t JsonFields::I32(const char* key) const {
    if (!Has(key)) {
        return 0;
    }
    const Json& v = Get(key);
    // Unsigned values are compared as unsigned: read as int64_t, 18446744073709551615 would turn
    // into -1 and seem to fit.
    bool fits =
        v.is_number_integer() &&
        (v.is_number_unsigned() ? v.get<uint64_t>() <= INT32_MAX
                                : v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX);
    if (!fits) {
        throw ToolError(Where(key) + ": expected a signed 32-bit whole number");
    }
    return static_cast<int32_t>(v.get<int64_t>());
}

std::string JsonFields::Text(const char* key) const {
    if (!Has(key)) {
        return {};
    }
    return ByteTextFromJson(Get(key), Where(key));
}

const Json& JsonFields::Array(const char* key) const {
    if (!Has(key)) {
        return kEmptyArray;
    }
    const Json& v = Get(key);
    if (!v.is_array()) {
        throw ToolError(Where(key) + ": expected an array");
    }
    return v;
}

std::string JsonErrorText(const nlohmann::json::exception& error) {
    std::string text = error.what();
    // Only a prefix at the very start is cut, up to and including "] "; other messages stay whole.
    if (text.rfind("[json.exception.", 0) == 0) {
        size_t end = text.find("] ");
        if (end != std::string::npos) {
            text.erase(0, end + 2);
        }
    }
    return text;
}
