#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "BasePlatform/Packet.h"
#include "BasePlatform/VarLengthField.h"

// A record's wire layout, written once. A record lists its members in wire order in a static
// `Fields()`, each with the name the tools show it under:
//
//     static constexpr auto Fields() {
//         return std::tuple{WireField(&CfgUpdateReq::m_dwBarId, "barId"),
//                           WireField(&CfgUpdateReq::m_stStamp, "stamp")};
//     }
//
// Reading, writing, the encoded size and copying walk that list (the functions at the end);
// how each member type travels is its WireKind.

// How one member type travels on the wire. A kind gives kFixed (the same size in every record),
// kMinWireSize (its fewest bytes), Read, Write and Length; Copy and ReadAccepted where a plain
// assignment or a plain Read would not do.
template <typename T>
struct WireKind;

namespace wire_detail {

inline int ReadNumber(CReadPktStreamData& s, uint8_t& v) {
    return s.ReadUInt8(v);
}
inline int ReadNumber(CReadPktStreamData& s, uint16_t& v) {
    return s.ReadUInt16(v);
}
inline int ReadNumber(CReadPktStreamData& s, uint32_t& v) {
    return s.ReadUInt32(v);
}
inline int WriteNumber(CWritePktStreamData& s, uint8_t v) {
    return s.WriteUInt8(v);
}
inline int WriteNumber(CWritePktStreamData& s, uint16_t v) {
    return s.WriteUInt16(v);
}
inline int WriteNumber(CWritePktStreamData& s, uint32_t v) {
    return s.WriteUInt32(v);
}

}  // namespace wire_detail

// Numbers: big-endian, as wide as the member; a signed member travels as its unsigned bits. A
// failed read leaves the member as it was.
template <typename T>
requires std::is_integral_v<T>
struct WireKind<T> {
    using Wire = std::make_unsigned_t<T>;
    static constexpr bool kFixed = true;
    static constexpr uint32_t kMinWireSize = sizeof(T);

    static int Read(CReadPktStreamData& s, T& v) {
        Wire w = 0;
        if (wire_detail::ReadNumber(s, w) != 0) {
            return -1;
        }
        v = static_cast<T>(w);
        return 0;
    }
    static int Write(CWritePktStreamData& s, T v) {
        return wire_detail::WriteNumber(s, static_cast<Wire>(v));
    }
    static uint32_t Length(T) { return kMinWireSize; }
};

// Fixed texts: all N bytes of the array. A copy cuts the text at its first zero, or at N - 1
// characters, and always ends it within the array.
template <size_t N>
struct WireKind<char[N]> {
    static constexpr bool kFixed = true;
    static constexpr uint32_t kMinWireSize = N;

    static int Read(CReadPktStreamData& s, char (&v)[N]) { return s.ReadBytes(N, v); }
    static int Write(CWritePktStreamData& s, const char (&v)[N]) { return s.WriteBytes(N, v); }
    static uint32_t Length(const char (&)[N]) { return N; }
    static void Copy(char (&to)[N], const char (&from)[N]) {
        std::memset(to, 0, N);
        const void* zero = std::memchr(from, 0, N - 1);
        size_t n =
            zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - from) : N - 1;
        std::memcpy(to, from, n);
    }
};

// Variable-length fields: a 4-byte count, then the elements.
template <typename T, int A, int B>
struct WireKind<TVarLengthField<T, A, B>> {
    using Field = TVarLengthField<T, A, B>;
    static constexpr bool kFixed = false;
    static constexpr uint32_t kMinWireSize = 4;

    static int Read(CReadPktStreamData& s, Field& v) { return v.Read(s); }
    static int Write(CWritePktStreamData& s, const Field& v) { return v.Write(s); }
    static uint32_t Length(const Field& v) { return v.GetLength(); }

    // A text whose bytes are known to be in the stream: one that cannot be allocated is left
    // empty, as a copy leaves it.
    static void ReadAccepted(CReadPktStreamData& s,
                             Field& v) requires std::is_same_v<Field, TVarLengthField<char, 0, 1>> {
        uint32_t length = 0;
        s.ReadUInt32(length);
        v.Data(length, reinterpret_cast<const char*>(s.GetBuffer() + s.GetOffset()));
        s.Skip(length);
    }
};

// One entry of a record's field list: the member and its name in the tools' JSON.
template <typename R, typename M>
struct WireField {
    using Member = M;
    using Kind = WireKind<M>;

    M R::*member;
    const char* name;

    constexpr WireField(M R::*m, const char* n) : member(m), name(n) {}
};

// The kind of a WireField, as it comes to a generic lambda.
template <typename F>
using WireKindOf = typename std::remove_cvref_t<F>::Kind;

template <typename R, typename Fn>
void ForEachWireField(Fn&& fn) {
    std::apply([&](const auto&... field) { (fn(field), ...); }, R::Fields());
}

namespace wire_detail {

// Calls fn for each field until one returns false; true when none did.
template <typename R, typename Fn>
bool Every(Fn&& fn) {
    return std::apply([&](const auto&... field) { return (... && fn(field)); }, R::Fields());
}

}  // namespace wire_detail

// The fewest bytes a record takes: its fixed fields, and the count of each variable one.
template <typename R>
constexpr uint32_t MinWireSize() {
    return std::apply(
        [](const auto&... field) { return (0u + ... + WireKindOf<decltype(field)>::kMinWireSize); },
        R::Fields());
}

// The encoded size of `r`.
template <typename R>
uint32_t WireLength(const R& r) {
    uint32_t length = 0;
    ForEachWireField<R>(
        [&](const auto& f) { length += WireKindOf<decltype(f)>::Length(r.*f.member); });
    return length;
}

// Each field in order; the first failure ends with -1.
template <typename R>
int ReadWireFields(CReadPktStreamData& stream, R& r) {
    bool ok = wire_detail::Every<R>(
        [&](const auto& f) { return WireKindOf<decltype(f)>::Read(stream, r.*f.member) == 0; });
    return ok ? 0 : -1;
}

template <typename R>
int WriteWireFields(CWritePktStreamData& stream, const R& r) {
    bool ok = wire_detail::Every<R>(
        [&](const auto& f) { return WireKindOf<decltype(f)>::Write(stream, r.*f.member) == 0; });
    return ok ? 0 : -1;
}

// Reads a record whose bytes are known to be all there, so that no read can fail for want of
// them.
template <typename R>
void ReadAcceptedWireFields(CReadPktStreamData& stream, R& r) {
    ForEachWireField<R>([&](const auto& f) {
        using Kind = WireKindOf<decltype(f)>;
        if constexpr (requires { Kind::ReadAccepted(stream, r.*f.member); }) {
            Kind::ReadAccepted(stream, r.*f.member);
        } else {
            Kind::Read(stream, r.*f.member);
        }
    });
}

template <typename R>
void CopyWireFields(R& to, const R& from) {
    ForEachWireField<R>([&](const auto& f) {
        using Kind = WireKindOf<decltype(f)>;
        if constexpr (requires { Kind::Copy(to.*f.member, from.*f.member); }) {
            Kind::Copy(to.*f.member, from.*f.member);
        } else {
            to.*f.member = from.*f.member;
        }
    });
}

// Every field back to zero or empty, in place.
template <typename R>
void ResetWireFields(R& r) {
    ForEachWireField<R>([&](const auto& f) {
        using M = typename std::remove_cvref_t<decltype(f)>::Member;
        if constexpr (std::is_array_v<M>) {
            std::memset(r.*f.member, 0, sizeof(M));
        } else {
            r.*f.member = M{};
        }
    });
}

// The size of the encoded record at `record`, of which `room` bytes are there; 0 when it does
// not fit. For records whose only variable fields are texts. A text's length is found only
// through the lengths before it, so those loads are made one after the other with nothing
// between them but the running total of the lengths; a fixed field is a constant step. A total
// within room - MinWireSize keeps every later field inside.
template <typename R>
uint32_t WireSizeAt(const uint8_t* record, uint32_t room) {
    constexpr uint32_t kMin = MinWireSize<R>();
    if (room < kMin) {
        return 0;
    }
    const uint64_t limit = room - kMin;
    uint64_t texts = 0;
    uint32_t at = 0;
    bool fits = wire_detail::Every<R>([&](const auto& f) {
        using Field = std::remove_cvref_t<decltype(f)>;
        if constexpr (Field::Kind::kFixed) {
            at += Field::Kind::kMinWireSize;
            return true;
        } else {
            static_assert(std::is_same_v<typename Field::Member, TVarLengthField<char, 0, 1>>);
            const uint8_t* p = record + at + texts;
            texts += (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
                     uint32_t{p[3]};
            at += 4;
            return texts <= limit;
        }
    });
    return fits ? static_cast<uint32_t>(kMin + texts) : 0;
}
