#pragma once

#include <string>
#include <string_view>

// Pure readers of the texts that Linux's /proc gives about a process.
namespace os {

// The target of /proc/PID/exe without the " (deleted)" that the kernel adds when the file has
// been removed or replaced since the process started.
std::string_view WithoutDeletedMark(std::string_view target);

// The file name of an executable from the target of /proc/PID/exe: its last component, without
// the deleted mark.
std::string ExeNameFromLink(std::string_view target);

// The "Name:" line of /proc/PID/status (the kernel's 15-character command name), unescaped;
// empty when there is none.
std::string NameFromStatus(std::string_view status);

// Whether /proc/PID/status shows a process that has ended (a zombie not yet reaped, or a dead
// one): it runs no program any more.
bool EndedInStatus(std::string_view status);

// Whether an executable's file name is one of Wine's loaders (Wine and Proton run Windows
// programs under them).
bool IsWineLoader(std::string_view exeName);

// The name of a program that Wine runs, from /proc/PID/cmdline: the last component of the first
// argument, split at both '\' and '/' ("C:\Games\Foo.exe" gives "Foo.exe").
std::string WineProgramName(std::string_view cmdline);

}  // namespace os
