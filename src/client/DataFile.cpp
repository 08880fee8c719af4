#include "client/DataFile.h"

#include "BasePlatform/MemAllocMgr.h"
#include "client/CRCChkFile.h"

CDataFilePayload::~CDataFilePayload() {
    CMemAllocMgr::FreeArr(m_pData);
}

CDataFilePayload::Status CDataFilePayload::Load(const std::string& path) {
    CMemAllocMgr::FreeArr(m_pData);
    m_pData = nullptr;
    m_nSize = 0;

    CCRCChkFile file;
    if (!file.OpenNoThrow(path)) {
        return Status::kOpenFailed;
    }
    uint64_t length = file.GetLength();
    if (length == 0) {
        return file.Read(nullptr, 0) == 0 ? Status::kOk : Status::kReadFailed;
    }
    m_pData = CMemAllocMgr::AllocArr<uint8_t>(
        length, {"client\\DataFile", __LINE__, "CDataFilePayload::Load"});
    if (m_pData == nullptr) {
        return Status::kNoMemory;
    }
    auto size = static_cast<uint32_t>(length);
    if (file.Read(m_pData, size) != size) {
        CMemAllocMgr::FreeArr(m_pData);
        m_pData = nullptr;
        return Status::kReadFailed;
    }
    m_nSize = size;
    return Status::kOk;
}
