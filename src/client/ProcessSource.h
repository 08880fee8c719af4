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
};

IProcessSource& SystemProcessSource();
