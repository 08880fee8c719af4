#pragma once

#include <atomic>
#include <cstdint>

#include "BasePlatform/MemAllocMgr.h"

// Holds a heap packet while it is handled. The counter lives on the heap beside it and is
// lowered atomically; the holder that brings it to 0 frees the packet. Holders are not copied.
template <typename T>
class CRefCountPtr {
public:
    explicit CRefCountPtr(T* obj) : m_pObj(obj) {
        // The diagnostic's own site text (see AllocSite), not this file's name and line.
        m_pRefCount = CMemAllocMgr::Alloc<std::atomic<uint32_t>>(
            {"baseplatform\\Guard", 125, "CRefCountPtr<class %s>::CRefCountPtr", T::kClassName},
            1u);
    }

    CRefCountPtr(const CRefCountPtr&) = delete;
    CRefCountPtr& operator=(const CRefCountPtr&) = delete;

    ~CRefCountPtr() {
        if (m_pRefCount == nullptr) {
            // No counter could be had: this holder is the packet's only owner, and freeing it
            // here keeps a failed allocation from leaking the packet too.
            delete m_pObj;
            m_pObj = nullptr;
            return;
        }
        uint32_t count = m_pRefCount->load();
        while (count != 0 && !m_pRefCount->compare_exchange_weak(count, count - 1)) {
        }
        if (count == 1) {
            delete m_pObj;
            m_pObj = nullptr;
            CMemAllocMgr::Free(m_pRefCount);
            m_pRefCount = nullptr;
        }
    }

    T* Get() const { return m_pObj; }
    T* operator->() const { return m_pObj; }
    T& operator*() const { return *m_pObj; }
    const std::atomic<uint32_t>* RefCount() const { return m_pRefCount; }

private:
    T* m_pObj;
    std::atomic<uint32_t>* m_pRefCount = nullptr;
};
