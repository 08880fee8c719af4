#include "os/CoreImage.h"

#include <windows.h>

#include <string>

#include "BasePlatform/Trace.h"

namespace os {

namespace {

// The host-facing image's stop (manual reset) and what its bootstrap thread needs. Written by
// the attach before the thread starts; the detach cannot come while the thread holds its
// reference on the image, so the thread reads them undisturbed.
HANDLE g_stop = nullptr;
const char* g_coreName = nullptr;
const char* g_entryName = nullptr;

HMODULE ImageOf(const void* address) {
    HMODULE image = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(address),
                       &image);
    return image;
}

// The full path of `file` in the folder of `image`; empty when it cannot be had.
std::wstring BesideImage(HMODULE image, const wchar_t* file) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(image, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t folderEnd = path.find_last_of(L"\\/");
    return folderEnd == std::wstring::npos ? std::wstring() : path.substr(0, folderEnd + 1) + file;
}

void LoadCore(HMODULE self) {
    // The name is ASCII.
    std::wstring file(g_coreName, g_coreName + std::char_traits<char>::length(g_coreName));
    std::wstring path = BesideImage(self, (file + L".dll").c_str());
    // By its full path, its own dependencies from the system folder only: no other folder of
    // the host's search order can hand us a different core.
    HMODULE core =
        path.empty()
            ? nullptr
            : LoadLibraryExW(path.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (core == nullptr) {
        ORVANE_TRACE("cannot load the core image (%lu)", GetLastError());
        return;
    }
    auto entry =
        reinterpret_cast<CoreEntry>(reinterpret_cast<void*>(GetProcAddress(core, g_entryName)));
    if (entry == nullptr || entry(reinterpret_cast<uintptr_t>(g_stop)) == 0) {
        ORVANE_TRACE("the core image did not start");
    }
    // The core's own threads hold it from here on.
    FreeLibrary(core);
}

DWORD WINAPI Bootstrap(void* self) {
    LoadCore(static_cast<HMODULE>(self));
    FreeLibraryAndExitThread(static_cast<HMODULE>(self), 0);
}

}  // namespace

bool StartCoreImage(const char* coreName, const char* entryName) {
    g_coreName = coreName;
    g_entryName = entryName;
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_stop == nullptr) {
        return false;
    }
    // Taken only once the stop exists, so that a failure leaves no reference that would keep
    // this image mapped for the host's life.
    HMODULE self = ImageOf(reinterpret_cast<const void*>(&Bootstrap));
    if (self == nullptr) {
        CloseHandle(g_stop);
        g_stop = nullptr;
        return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, Bootstrap, self, 0, nullptr);
    if (thread == nullptr) {
        FreeLibrary(self);
        return false;
    }
    CloseHandle(thread);
    return true;
}

void SetCoreStop() {
    if (g_stop != nullptr) {
        SetEvent(g_stop);
        CloseHandle(g_stop);
        g_stop = nullptr;
    }
}

uintptr_t AdoptCoreStop(uintptr_t stop) {
    HANDLE process = GetCurrentProcess();
    HANDLE adopted = nullptr;
    if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(stop), process, &adopted, SYNCHRONIZE,
                         FALSE, 0)) {
        return 0;
    }
    return reinterpret_cast<uintptr_t>(adopted);
}

void WaitForCoreStop(uintptr_t adopted) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(adopted), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(adopted));
}

// ExitProcess ends every other thread before the images' detach, so nothing of the core runs
// when its objects are torn down.
void AtProcessEnd(void (*)(), void (*)()) {}

}  // namespace os
