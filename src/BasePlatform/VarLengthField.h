#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "BasePlatform/MemAllocMgr.h"
#include "BasePlatform/Packet.h"

// Names and diagnostic lines of the field instances. Scalar instances (B = 1) are specialised
// here; a record element type names itself with kClassName and gives kMinWireSize, the fewest
// bytes one of its records takes on the wire.
template <typename T>
struct VarLengthFieldTraits {
    static constexpr const char* kReadFun = "TVarLengthField<class %s,0,0>::Read";
    static constexpr const char* kCopyFun = "TVarLengthField<class %s,0,0>::TVarLengthField";
    static constexpr const char* kArg = T::kClassName;
    static constexpr int kReadLine = 133;
    static constexpr int kCopyLine = 133;
    static constexpr int kDataLine = 133;
};

template <>
struct VarLengthFieldTraits<char> {
    static constexpr const char* kReadFun = "TVarLengthField<char,0,1>::Read";
    static constexpr const char* kDataFun = "TVarLengthField<char,0,1>::Data";
    static constexpr const char* kCopyFun = "TVarLengthField<char,0,1>::TVarLengthField";
    static constexpr const char* kArg = nullptr;
    static constexpr int kReadLine = 460;
    static constexpr int kDataLine = 432;
    static constexpr int kCopyLine = 401;
};

template <>
struct VarLengthFieldTraits<unsigned int> {
    static constexpr const char* kReadFun = "TVarLengthField<unsigned int,0,1>::Read";
    static constexpr const char* kDataFun = "TVarLengthField<unsigned int,0,1>::Data";
    static constexpr const char* kCopyFun = "TVarLengthField<unsigned int,0,1>::Data";
    static constexpr const char* kArg = nullptr;
    static constexpr int kReadLine = 720;
    static constexpr int kDataLine = 691;
    static constexpr int kCopyLine = 691;
};

// A 32-bit big-endian element count followed by the elements. B = 1: scalar elements (bytes of
// a text, or 32-bit ids) copied as one block; B = 0: records with their own Read and Write.
// A is 0 in every instance and means nothing.
template <typename T, int A, int B>
class TVarLengthField {
    static_assert(A == 0);
    static_assert(B == 0 || B == 1);
    static constexpr bool kScalar = (B == 1);
    static_assert(!kScalar || std::is_same_v<T, char> || std::is_same_v<T, unsigned int>);
    using Traits = VarLengthFieldTraits<T>;
    // The diagnostic's own site texts (see AllocSite), as are the traits' lines: not this file's.
    static constexpr const char* kFile = "BasePlatform\\VarLengthField";

public:
    TVarLengthField() = default;

    TVarLengthField(const TVarLengthField& other) {
        CopyFrom(other, {kFile, Traits::kCopyLine, Traits::kCopyFun, Traits::kArg});
    }

    TVarLengthField(TVarLengthField&& other) noexcept
        : m_dwCount(std::exchange(other.m_dwCount, 0)),
          m_pData(std::exchange(other.m_pData, nullptr)) {}

    TVarLengthField& operator=(const TVarLengthField& other) {
        if (this != &other) {
            CopyFrom(other, {kFile, Traits::kCopyLine, Traits::kCopyFun, Traits::kArg});
        }
        return *this;
    }

    TVarLengthField& operator=(TVarLengthField&& other) noexcept {
        if (this != &other) {
            Clear();
            m_dwCount = std::exchange(other.m_dwCount, 0);
            m_pData = std::exchange(other.m_pData, nullptr);
        }
        return *this;
    }

    ~TVarLengthField() { Clear(); }

    uint32_t GetCount() const { return m_dwCount; }
    const T* GetData() const { return m_pData; }
    T* GetData() { return m_pData; }
    const T& operator[](uint32_t i) const { return m_pData[i]; }
    T& operator[](uint32_t i) { return m_pData[i]; }

    void Clear() {
        CMemAllocMgr::FreeArr(m_pData);
        m_pData = nullptr;
        m_dwCount = 0;
    }

    // Scalar instances: replace the elements with `count` elements copied from `source` (left
    // zero when `source` is null). On allocation failure the field stays empty.
    void Data(uint32_t count, const T* source) requires kScalar {
        CopyElements(count, source, {kFile, Traits::kDataLine, Traits::kDataFun});
    }

    // Record instances: `count` default-constructed records; false when they cannot be had.
    bool Resize(uint32_t count) requires(!kScalar) {
        Clear();
        if (count == 0) {
            return true;
        }
        m_pData = CMemAllocMgr::AllocArr<T>(
            count, {kFile, Traits::kReadLine, Traits::kReadFun, Traits::kArg});
        m_dwCount = m_pData != nullptr ? count : 0;
        return m_pData != nullptr;
    }

    // Texts: the bytes up to the first zero byte, never past the count.
    std::string Text() const requires std::is_same_v<T, char> {
        if (m_pData == nullptr) {
            return {};
        }
        const void* zero = std::memchr(m_pData, 0, m_dwCount);
        size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - m_pData)
                                   : m_dwCount;
        return std::string(m_pData, n);
    }

    // Texts the system makes carry their terminating zero in the count.
    void SetText(std::string_view text) requires std::is_same_v<T, char> {
        Clear();
        uint64_t count = uint64_t{text.size()} + 1;
        if (count > CMemAllocMgr::kMaxBytes) {
            return;
        }
        Data(static_cast<uint32_t>(count), nullptr);
        if (m_pData != nullptr) {
            std::memcpy(m_pData, text.data(), text.size());
        }
    }

    uint32_t GetLength() const {
        if constexpr (std::is_same_v<T, char>) {
            return 4 + m_dwCount;
        } else if constexpr (kScalar) {
            return 4 + 4 * m_dwCount;
        } else {
            uint32_t length = 4;
            for (uint32_t i = 0; i < m_dwCount; ++i) {
                length += m_pData[i].GetLength();
            }
            return length;
        }
    }

    int Write(CWritePktStreamData& stream) const {
        if (stream.WriteUInt32(m_dwCount) != 0) {
            return -1;
        }
        if (m_pData == nullptr) {
            return 0;
        }
        if constexpr (std::is_same_v<T, char>) {
            return stream.WriteBytes(m_dwCount, m_pData);
        } else {
            for (uint32_t i = 0; i < m_dwCount; ++i) {
                int rc;
                if constexpr (kScalar) {
                    rc = stream.WriteUInt32(m_pData[i]);
                } else {
                    rc = m_pData[i].Write(stream);
                }
                if (rc != 0) {
                    return -1;
                }
            }
            return 0;
        }
    }

    int Read(CReadPktStreamData& stream) {
        if constexpr (kScalar) {
            return ReadScalars(stream);
        } else {
            return ReadRecords(stream);
        }
    }

private:
    static constexpr uint64_t kElementWireSize = std::is_same_v<T, char> ? 1 : 4;

    int ReadScalars(CReadPktStreamData& stream) {
        if (stream.ReadUInt32(m_dwCount) != 0) {
            return -1;
        }
        CMemAllocMgr::FreeArr(m_pData);
        m_pData = nullptr;
        if (stream.GetRoom() < m_dwCount) {
            m_dwCount = 0;
            return -1;
        }
        if (m_dwCount == 0) {
            return 0;
        }
        m_pData =
            CMemAllocMgr::AllocArr<T>(m_dwCount, {kFile, Traits::kReadLine, Traits::kReadFun});
        if (m_pData == nullptr) {
            // Succeeding here would leave the element bytes in the stream to be misread as the
            // fields that follow.
            m_dwCount = 0;
            return -1;
        }
        uint64_t bytes = kElementWireSize * m_dwCount;
        if (stream.GetRoom() < bytes) {
            return -1;
        }
        if constexpr (std::is_same_v<T, char>) {
            stream.ReadBytes(m_dwCount, m_pData);
        } else {
            for (uint32_t i = 0; i < m_dwCount; ++i) {
                stream.ReadUInt32(m_pData[i]);
            }
        }
        return 0;
    }

    int ReadRecords(CReadPktStreamData& stream) {
        uint32_t previous = m_dwCount;
        if (stream.ReadUInt32(m_dwCount) != 0) {
            return -1;
        }
        // Every record takes at least kMinWireSize bytes, so a count that the rest of the stream
        // cannot hold is refused before anything is allocated for it.
        if (stream.GetRoom() < uint64_t{m_dwCount} * T::kMinWireSize) {
            m_dwCount = previous;
            return -1;
        }
        uint32_t count = m_dwCount;
        Clear();
        if (count == 0) {
            return 0;
        }
        if (!Resize(count)) {
            return -1;
        }
        for (uint32_t i = 0; i < m_dwCount; ++i) {
            if (m_pData[i].Read(stream) != 0) {
                return -1;
            }
        }
        return 0;
    }

    void CopyElements(uint32_t count, const T* source, const AllocSite& site) {
        Clear();
        if (count == 0) {
            return;
        }
        m_pData = CMemAllocMgr::AllocArr<T>(count, site);
        if (m_pData == nullptr) {
            return;
        }
        m_dwCount = count;
        if (source != nullptr) {
            std::copy(source, source + count, m_pData);
        }
    }

    void CopyFrom(const TVarLengthField& other, const AllocSite& site) {
        CopyElements(other.m_dwCount, other.m_pData, site);
    }

    uint32_t m_dwCount = 0;
    T* m_pData = nullptr;
};
