#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct ProcessEntry {
    uint32_t pid = 0;
    std::string exeName;  // the executable's file name, without its folder
};

// The processes of the system in the system's own order; false when no list can be had.
bool ListProcesses(std::vector<ProcessEntry>& out);

// The full path of a process's executable (its first module); empty when it cannot be had.
std::string ProcessExePath(uint32_t pid);

}  // namespace os
