#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/ProcessList.h"

// Where client discovery learns about processes: the system's list, or a fake in tests.
class IProcessSource {
public:
    virtual ~IProcessSource() = default;
    virtual bool List(std::vector<os::ProcessEntry>& out) = 0;
    virtual std::string ExePath(uint32_t pid) = 0;
    // Whether the process runs as the module's own user and in its session; `why` otherwise.
    virtual bool IsOwn(uint32_t pid, std::string& why) = 0;
    // Whether no other user can change the folder of the executable `path`; `why` otherwise.
    virtual bool InPrivateFolder(const std::string& path, std::string& why) = 0;
};

IProcessSource& SystemProcessSource();
