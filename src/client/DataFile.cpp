/*
 * Owns one heap buffer and its size. Loading and copying both drop the old buffer first and set
 * the size only once the bytes are in place, so a failure leaves the payload empty.
 */
#include "client/DataFile.h"

#include <cstring>
#include <utility>

#include "BasePlatform/MemAllocMgr.h"
#include "client/CRCChkFile.h"

CDataFilePayload::~CDataFilePayload() {
    Clear();
}

void CDataFilePayload::Clear() {
    CMemAllocMgr::FreeArr(m_pData);
    m_pData = nullptr;
    m_nSize = 0;
}

void CDataFilePayload::Swap(CDataFilePayload& other) {
    std::swap(m_pData, other.m_pData);
    std::swap(m_nSize, other.m_nSize);
}

bool CDataFilePayload::CopyFrom(const uint8_t* data, uint32_t size) {
    // The old buffer is freed here, so `data` must not point into this payload.
    Clear();
    if (size == 0) {
        return true;
    }
    m_pData = CMemAllocMgr::AllocArrUnset<uint8_t>(
        size, {"client\\DataFile", __LINE__, "CDataFilePayload::CopyFrom"});
    if (m_pData == nullptr) {
        return false;
    }
    std::memcpy(m_pData, data, size);
    m_nSize = size;
    return true;
}

CDataFilePayload::Status CDataFilePayload::Load(const std::string& path) {
    Clear();

    CCRCChkFile file;
    if (!file.OpenNoThrow(path)) {
        return Status::kOpenFailed;
    }
    uint64_t length = file.GetLength();
    if (length == 0) {
        // For a count of 0 the read gives 0 with or without a trailer, so an empty file also ends
        // as kOk.
        return file.Read(nullptr, 0) == 0 ? Status::kOk : Status::kReadFailed;
    }
    m_pData = CMemAllocMgr::AllocArrUnset<uint8_t>(
        length, {"client\\DataFile", __LINE__, "CDataFilePayload::Load"});
    if (m_pData == nullptr) {
        return Status::kNoMemory;
    }
    auto size = static_cast<uint32_t>(length);
    // A 3-byte file reports length 3 but has nothing left for the trailer, so it ends here as
    // kReadFailed.
    if (file.Read(m_pData, size) != size) {
        CMemAllocMgr::FreeArr(m_pData);
        m_pData = nullptr;
        return Status::kReadFailed;
    }
    m_nSize = size;
    return Status::kOk;
}
