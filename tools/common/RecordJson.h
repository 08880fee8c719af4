#pragma once

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "BasePlatform/WireRecord.h"
#include "common/ByteText.h"
#include "common/JsonFields.h"
#include "common/ToolError.h"

// A record as JSON, field by field from its wire layout: each field under its name, in wire
// order. How each member type looks is its JsonKind.
template <typename T>
struct JsonKind;

// Numbers, range-checked on input; a missing number is 0.
template <typename T>
requires std::is_integral_v<T>
struct JsonKind<T> {
    static Json To(T v) { return v; }
    static void From(const JsonFields& f, const char* key, T& v) {
        if constexpr (std::is_same_v<T, int32_t>) {
            v = f.I32(key);
        } else if constexpr (sizeof(T) == 1) {
            v = f.U8(key);
        } else if constexpr (sizeof(T) == 2) {
            v = f.U16(key);
        } else {
            static_assert(std::is_same_v<T, uint32_t>);
            v = f.U32(key);
        }
    }
};

// A fixed text shows the bytes before its first zero when only zeros follow, else all N bytes;
// on input it is padded with zeros.
template <size_t N>
struct JsonKind<char[N]> {
    static Json To(const char (&text)[N]) {
        const char* zero = static_cast<const char*>(std::memchr(text, 0, N));
        size_t length = zero != nullptr ? static_cast<size_t>(zero - text) : N;
        bool restIsZero = true;
        for (size_t i = length; i < N; ++i) {
            restIsZero = restIsZero && text[i] == 0;
        }
        return ByteTextToJson(std::string(text, restIsZero ? length : N));
    }
    static void From(const JsonFields& f, const char* key, char (&text)[N]) {
        std::string bytes = f.Text(key);
        if (bytes.size() > N) {
            throw ToolError(f.Where(key) + ": more than " + std::to_string(N) + " bytes");
        }
        std::memset(text, 0, N);
        std::memcpy(text, bytes.data(), bytes.size());
    }
};

// A variable text: every stored byte. A missing one keeps the record's default.
template <>
struct JsonKind<TVarLengthField<char, 0, 1>> {
    static Json To(const TVarLengthField<char, 0, 1>& text) {
        return ByteTextToJson(TextBytes(text));
    }
    static void From(const JsonFields& f, const char* key, TVarLengthField<char, 0, 1>& text) {
        if (f.Has(key)) {
            SetTextBytes(text, f.Text(key));
        }
    }
};

// A list of 32-bit ids: an array of whole numbers.
template <>
struct JsonKind<TVarLengthField<unsigned int, 0, 1>> {
    static Json To(const TVarLengthField<unsigned int, 0, 1>& ids) {
        Json array = Json::array();
        for (uint32_t i = 0; i < ids.GetCount(); ++i) {
            array.push_back(ids[i]);
        }
        return array;
    }
    static void From(const JsonFields& f, const char* key,
                     TVarLengthField<unsigned int, 0, 1>& ids) {
        const Json& array = f.Array(key);
        std::vector<unsigned int> values;
        for (size_t i = 0; i < array.size(); ++i) {
            const Json& id = array[i];
            if (!id.is_number_unsigned() || id.get<uint64_t>() > 0xFFFFFFFFu) {
                throw ToolError(f.Where(key) + "[" + std::to_string(i) +
                                "]: expected a whole number from 0 to 4294967295");
            }
            values.push_back(id.get<unsigned int>());
        }
        ids.Data(static_cast<uint32_t>(values.size()), values.data());
    }
};

// A list of records: an array of objects, each made by its element type's JsonKind (To(element),
// From(json, where, element)).
template <typename T>
struct JsonKind<TVarLengthField<T, 0, 0>> {
    static Json To(const TVarLengthField<T, 0, 0>& list) {
        Json array = Json::array();
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            array.push_back(JsonKind<T>::To(list[i]));
        }
        return array;
    }
    static void From(const JsonFields& f, const char* key, TVarLengthField<T, 0, 0>& list) {
        const Json& array = f.Array(key);
        if (!list.Resize(static_cast<uint32_t>(array.size()))) {
            throw ToolError(f.Where() + ": out of memory");
        }
        for (size_t i = 0; i < array.size(); ++i) {
            JsonKind<T>::From(array[i], f.Where(key) + "[" + std::to_string(i) + "]",
                              list[static_cast<uint32_t>(i)]);
        }
    }
};

// A record inside a record, such as a stamp: an object of its own fields. A missing one is the
// record's default.
template <typename R>
concept RecordOfFields = requires {
    R::Fields();
};

template <typename R>
Json RecordToJson(const R& r);
template <typename R>
void RecordFromJson(const Json& json, const std::string& where, R& r);

template <RecordOfFields R>
struct JsonKind<R> {
    static Json To(const R& r) { return RecordToJson(r); }
    static void From(const JsonFields& f, const char* key, R& r) {
        r = R{};
        if (f.Has(key)) {
            RecordFromJson(f.Get(key), f.Where(key), r);
        }
    }
};

// Adds the record's fields to the object `json`.
template <typename R>
void FieldsToJson(const R& r, Json& json) {
    ForEachWireField<R>([&](const auto& f) {
        using Member = typename std::remove_cvref_t<decltype(f)>::Member;
        json[f.name] = JsonKind<Member>::To(r.*f.member);
    });
}

template <typename R>
Json RecordToJson(const R& r) {
    Json json = Json::object();
    FieldsToJson(r, json);
    return json;
}

template <typename R>
void FieldsFromJson(const JsonFields& fields, R& r) {
    ForEachWireField<R>([&](const auto& f) {
        using Member = typename std::remove_cvref_t<decltype(f)>::Member;
        JsonKind<Member>::From(fields, f.name, r.*f.member);
    });
}

// The names of the record's fields after `before`: the keys a JSON object of it may have.
template <typename R>
std::vector<const char*> FieldNames(std::initializer_list<const char*> before = {}) {
    std::vector<const char*> names(before);
    ForEachWireField<R>([&](const auto& f) { names.push_back(f.name); });
    return names;
}

template <typename R>
void RecordFromJson(const Json& json, const std::string& where, R& r) {
    FieldsFromJson(JsonFields(json, where, FieldNames<R>()), r);
}
