#pragma once

#include <cstdint>
#include <string>

#include "BasePlatform/MbString.h"
#include "client/ProcessSource.h"

// The café client's executable file name, compared without regard to letter case.
inline constexpr char kClientExeName[] = "Lumora.exe";

// 7 or 8 for a café client of that major version, else 0. Written at start-up, before any other
// thread of the module exists, and only read afterwards.
extern int32_t g_nClientMajorVersion;

// The full path of the first running process (in the system's order) whose executable file name
// equals `exeName` in any letter case; empty when there is none or its path cannot be had.
CString FindProcessExePath(const CString& exeName,
                           IProcessSource& processes = SystemProcessSource());

// The folder of the running client's executable, without a trailing separator; empty when the
// client is not running or its path has no folder.
CString GetClientFolder(IProcessSource& processes = SystemProcessSource());

// The folder of the executable at `exePath`, without a trailing separator; empty when the path
// has no folder.
CString FolderOf(const CString& exePath);

// The ProductVersion text of the file's version resource (first translation); empty on failure.
CString GetProductVersion(const CString& path);

// Sets g_nClientMajorVersion from the running client's ProductVersion.
void DetermineClientVersion(IProcessSource& processes = SystemProcessSource());

// Sets g_nClientMajorVersion from the ProductVersion of the client's executable at `exePath`;
// an empty path gives 0.
void DetermineClientVersionOf(const CString& exePath);

// The major version a ProductVersion selects: its first character '7' or '8', else 0.
int32_t MajorVersionOf(const CString& productVersion);
