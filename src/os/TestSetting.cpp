#include "os/TestSetting.h"

#include <cstdlib>
#include <string>

#include "osbase/Environment.h"

namespace os {

std::optional<uint32_t> TestSettingMs(const char* name, uint32_t lowest, uint32_t highest) {
    std::optional<std::string> text = GetEnv(name);
    if (!text) {
        return std::nullopt;
    }
    char* end = nullptr;
    unsigned long ms = std::strtoul(text->c_str(), &end, 10);
    if (end == text->c_str() || *end != '\0' || ms < lowest || ms > highest) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(ms);
}

}  // namespace os
