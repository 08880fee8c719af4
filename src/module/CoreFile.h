#pragma once

// The core image beside OrvaneDetect.dll (Windows), and its one export.
namespace module {

inline constexpr wchar_t kCoreFile[] = L"OrvaneDetectCore.dll";
inline constexpr char kCoreEntry[] = "OrvaneDetectCoreStart";

}  // namespace module
