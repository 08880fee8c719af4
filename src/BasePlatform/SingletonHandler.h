#pragma once

#include <atomic>
#include <mutex>
#include <utility>

#include "BasePlatform/CriticalSection.h"
#include "BasePlatform/MemAllocMgr.h"

// Holder of the one object of class T, kept while the module is loaded. The pointer is published
// only after the object is fully built; the fast path reads it without the lock. A failed
// creation yields null and the next call tries again. T names itself with kClassName for the
// allocation diagnostic.
template <typename T, typename L = CCriticalSection>
class CSingletonHandler {
public:
    // The object, made from `args` when there is none yet; an object already made is returned
    // as it is and `args` go unused.
    template <typename... Args>
    static T* Create(Args&&... args) {
        T* p = s_pInstance.load(std::memory_order_acquire);
        if (p != nullptr) {
            return p;
        }
        std::lock_guard<L> guard(s_lock);
        p = s_pInstance.load(std::memory_order_relaxed);
        if (p == nullptr) {
            // The diagnostic's own site text (see AllocSite), not this file's name and line.
            p = CMemAllocMgr::Alloc<T>(
                {"BasePlatform\\SingletonHandler", 34,
                 "CSingletonHandler<class %s,class CCriticalSection>::Instance", T::kClassName},
                std::forward<Args>(args)...);
            // Sequentially consistent, as Existing's read: a stop that asks for the object after
            // it has set its own stop flag either sees the object or is seen by its maker.
            s_pInstance.store(p);
        }
        return p;
    }

    // The object, made on first use without arguments.
    static T* Instance() { return Create(); }

    // The object, or null when none has been made: never makes one.
    static T* Existing() { return s_pInstance.load(); }

    // Deletes the object when the module's code goes away (unload), so that a host that loads and
    // unloads the module again and again does not keep one object per load. Nothing may use it
    // any more: every thread of the module has been stopped.
    static void Destroy() { CMemAllocMgr::Free(s_pInstance.exchange(nullptr)); }

private:
    // Built at compile time, so that a thread may ask for the object at any point of the
    // module's life.
    static inline constinit std::atomic<T*> s_pInstance{nullptr};
    static inline constinit L s_lock;
};
