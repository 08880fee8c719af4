#include "os/ProcessSnapshot.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "BasePlatform/Trace.h"
#include "os/win32/ProcessRecords.h"
#include "os/win32/SnapshotBuffer.h"

// The snapshot is NtQuerySystemInformation's SystemProcessInformation, looked up in NTDLL anew
// for every snapshot. The records are read from their bytes (os/ProcessRecords.h); the layout
// of this build's pointer size must be the one the system's headers describe.
namespace os {

namespace {

constexpr ProcessRecordLayout kLayout = sizeof(void*) == 8 ? kProcessRecords64 : kProcessRecords32;
static_assert(kLayout.pointerSize == sizeof(void*));
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, NextEntryOffset) == 0);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, ImageName) + offsetof(UNICODE_STRING, Buffer) ==
              kLayout.nameBuffer);
static_assert(offsetof(SYSTEM_PROCESS_INFORMATION, UniqueProcessId) == kLayout.processId);

constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004u);
constexpr ULONG kSystemProcessInformation = 5;

using NtQuerySystemInformationFn = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

QueryStatus QueryProcesses(void* context, void* buffer, uint32_t size) {
    auto query = reinterpret_cast<NtQuerySystemInformationFn>(context);
    ULONG returned = 0;
    NTSTATUS status = query(kSystemProcessInformation, buffer, size, &returned);
    if (status == kInfoLengthMismatch) {
        return QueryStatus::kTooSmall;
    }
    // Warnings and errors alike leave no records to read.
    return status >= 0 ? QueryStatus::kFilled : QueryStatus::kFailed;
}

// The name in the ANSI code page, through the terminating NUL: characters the code page lacks
// come out as its default character. Empty when the conversion fails.
void ToAnsi(const wchar_t* wide, std::string& out) {
    out.clear();
    int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return;
    }
    auto* text = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
    if (text == nullptr) {
        return;
    }
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, text, size, nullptr, nullptr) != 0) {
        out.assign(text);
    }
    std::free(text);
}

}  // namespace

bool ProcessSnapshot::Take() {
    m_count = 0;
    // Looked up once: ntdll is mapped into every process, so no scan loads or frees a library
    // (either would wait for the loader's lock).
    static void* const query = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr
                   ? reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation"))
                   : nullptr;
    }();
    bool filled =
        query != nullptr && FillSnapshotBuffer(m_pSnapshot, m_nSnapshotSize, QueryProcesses, query);
    if (!filled) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(m_pSnapshot);
    ProcessRecordWalk walk({bytes, m_nSnapshotSize}, reinterpret_cast<uintptr_t>(bytes), kLayout);
    try {
        for (ProcessRecord record; walk.Next(record);) {
            if (m_count == m_processes.size()) {
                m_processes.emplace_back();
            }
            SnapshotProcess& process = m_processes[m_count++];
            process.pid = record.pid;
            process.hasName = record.hasName;
            process.name.clear();
            if (record.nameReadable) {
                ToAnsi(reinterpret_cast<const wchar_t*>(bytes + record.nameOffset), process.name);
            }
        }
    } catch (const std::bad_alloc&) {
        m_count = 0;
        return false;
    }
    if (walk.Broken()) {
        // A sweep over a cut list would take the missing processes for ended games.
        ORVANE_TRACE("the process list is malformed at record %u", static_cast<unsigned>(m_count));
        m_count = 0;
        return false;
    }
    return true;
}

void ProcessSnapshot::Release() {
    std::free(m_pSnapshot);
    m_pSnapshot = nullptr;
    m_nSnapshotSize = 0;
    m_processes.clear();
    m_processes.shrink_to_fit();
    m_count = 0;
}

}  // namespace os
