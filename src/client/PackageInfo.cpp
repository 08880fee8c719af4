#include "client/PackageInfo.h"

#include <cstring>

namespace {

template <size_t N>
void CopyFixedText(char (&to)[N], const char (&from)[N]) {
    std::memset(to, 0, N);
    const void* zero = std::memchr(from, 0, N - 1);
    size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - from) : N - 1;
    std::memcpy(to, from, n);
}

int ReadNumbers(CReadPktStreamData& stream, std::initializer_list<uint32_t*> fields) {
    for (uint32_t* field : fields) {
        if (stream.ReadUInt32(*field) != 0) {
            return -1;
        }
    }
    return 0;
}

int WriteNumbers(CWritePktStreamData& stream, std::initializer_list<uint32_t> values) {
    for (uint32_t value : values) {
        if (stream.WriteUInt32(value) != 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

CPackageInfo::CPackageInfo() {
    m_strText17.SetText("");
    m_strText18.SetText("");
    m_strText19.SetText("");
    m_strText20.SetText("");
}

CPackageInfo::CPackageInfo(const CPackageInfo& other) {
    *this = other;
}

CPackageInfo& CPackageInfo::operator=(const CPackageInfo& other) {
    if (this == &other) {
        return *this;
    }
    m_dwId = other.m_dwId;
    m_dwNum2 = other.m_dwNum2;
    CopyFixedText(m_szText3, other.m_szText3);
    CopyFixedText(m_szText4, other.m_szText4);
    m_dwNum5 = other.m_dwNum5;
    CopyFixedText(m_szText6, other.m_szText6);
    CopyFixedText(m_szExePath, other.m_szExePath);
    m_dwNum8 = other.m_dwNum8;
    m_byFlag = other.m_byFlag;
    m_dwNum10 = other.m_dwNum10;
    m_dwNum11 = other.m_dwNum11;
    m_dwNum12 = other.m_dwNum12;
    m_dwNum13 = other.m_dwNum13;
    m_dwNum14 = other.m_dwNum14;
    m_dwNum15 = other.m_dwNum15;
    m_dwNum16 = other.m_dwNum16;
    m_strText17 = other.m_strText17;
    m_strText18 = other.m_strText18;
    m_strText19 = other.m_strText19;
    m_strText20 = other.m_strText20;
    m_dwNum21 = other.m_dwNum21;
    m_dwNum22 = other.m_dwNum22;
    m_dwNum23 = other.m_dwNum23;
    m_dwNum24 = other.m_dwNum24;
    m_dwNum25 = other.m_dwNum25;
    return *this;
}

uint32_t CPackageInfo::GetLength() const {
    return 293 + m_strText17.GetLength() + m_strText18.GetLength() + m_strText19.GetLength() +
           m_strText20.GetLength();
}

int CPackageInfo::Read(CReadPktStreamData& stream) {
    if (ReadNumbers(stream, {&m_dwId, &m_dwNum2}) != 0 ||
        stream.ReadBytes(kShortText, m_szText3) != 0 ||
        stream.ReadBytes(kLongText, m_szText4) != 0 || stream.ReadUInt32(m_dwNum5) != 0 ||
        stream.ReadBytes(kLongText, m_szText6) != 0 ||
        stream.ReadBytes(kLongText, m_szExePath) != 0 || stream.ReadUInt32(m_dwNum8) != 0 ||
        stream.ReadUInt8(m_byFlag) != 0 ||
        ReadNumbers(stream, {&m_dwNum10, &m_dwNum11, &m_dwNum12, &m_dwNum13, &m_dwNum14, &m_dwNum15,
                             &m_dwNum16}) != 0 ||
        m_strText17.Read(stream) != 0 || m_strText18.Read(stream) != 0 ||
        m_strText19.Read(stream) != 0 || m_strText20.Read(stream) != 0) {
        return -1;
    }
    return ReadNumbers(stream, {&m_dwNum21, &m_dwNum22, &m_dwNum23, &m_dwNum24, &m_dwNum25});
}

void CPackageInfo::ReadAccepted(CReadPktStreamData& stream) {
    ReadNumbers(stream, {&m_dwId, &m_dwNum2});
    stream.ReadBytes(kShortText, m_szText3);
    stream.ReadBytes(kLongText, m_szText4);
    stream.ReadUInt32(m_dwNum5);
    stream.ReadBytes(kLongText, m_szText6);
    stream.ReadBytes(kLongText, m_szExePath);
    stream.ReadUInt32(m_dwNum8);
    stream.ReadUInt8(m_byFlag);
    ReadNumbers(stream, {&m_dwNum10, &m_dwNum11, &m_dwNum12, &m_dwNum13, &m_dwNum14, &m_dwNum15,
                         &m_dwNum16});
    for (auto* text : {&m_strText17, &m_strText18, &m_strText19, &m_strText20}) {
        uint32_t length = 0;
        stream.ReadUInt32(length);
        text->Data(length, reinterpret_cast<const char*>(stream.GetBuffer() + stream.GetOffset()));
        stream.Skip(length);
    }
    ReadNumbers(stream, {&m_dwNum21, &m_dwNum22, &m_dwNum23, &m_dwNum24, &m_dwNum25});
}

int CPackageInfo::Write(CWritePktStreamData& stream) const {
    if (WriteNumbers(stream, {m_dwId, m_dwNum2}) != 0 ||
        stream.WriteBytes(kShortText, m_szText3) != 0 ||
        stream.WriteBytes(kLongText, m_szText4) != 0 || stream.WriteUInt32(m_dwNum5) != 0 ||
        stream.WriteBytes(kLongText, m_szText6) != 0 ||
        stream.WriteBytes(kLongText, m_szExePath) != 0 || stream.WriteUInt32(m_dwNum8) != 0 ||
        stream.WriteUInt8(m_byFlag) != 0 ||
        WriteNumbers(stream, {m_dwNum10, m_dwNum11, m_dwNum12, m_dwNum13, m_dwNum14, m_dwNum15,
                              m_dwNum16}) != 0 ||
        m_strText17.Write(stream) != 0 || m_strText18.Write(stream) != 0 ||
        m_strText19.Write(stream) != 0 || m_strText20.Write(stream) != 0) {
        return -1;
    }
    return WriteNumbers(stream, {m_dwNum21, m_dwNum22, m_dwNum23, m_dwNum24, m_dwNum25});
}
