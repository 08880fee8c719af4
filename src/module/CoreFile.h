#pragma once

// The core image beside the host-facing one, and its one export.
namespace module {

// OrvaneDetectCore.dll on Windows, libOrvaneDetectCore.so on Linux.
inline constexpr char kCoreName[] = "OrvaneDetectCore";
inline constexpr char kCoreEntry[] = "OrvaneDetectCoreStart";

}  // namespace module
