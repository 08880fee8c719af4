#pragma once

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "config/DNCfg.h"
#include "config/DefaultSvrs.h"
#include "config/SvrAddrList.h"

inline void PrintTo(const SvrAddr& svr, std::ostream* out) {
    *out << '"' << svr.m_strHost << "\":" << svr.m_nPort;
}

namespace fixtures {

// The built-in defaults as LoadDefaultSvrs gives them, whatever the build names them.
inline std::vector<SvrAddr> Defaults() {
    std::vector<SvrAddr> svrs;
    for (const DefaultSvr& svr : DefaultSvrTable()) {
        svrs.push_back({svr.host, svr.port});
    }
    return svrs;
}

inline std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Three folders that stand in for the drives C:, D: and E:.
class Drives {
public:
    Drives() {
        for (const char* name : {"c", "d", "e"}) {
            std::filesystem::create_directory(m_dir.File(name));
        }
    }

    std::string Root(int drive) const { return m_dir.File(std::string(1, "cde"[drive])); }

    // Where the configuration file lies on the drive; its folder is made.
    std::string CfgPath(int drive) const {
        std::filesystem::path folder = std::filesystem::path(Root(drive)) / "HalvyClient" / "data";
        std::filesystem::create_directories(folder);
        return (folder / kCfgFileName).string();
    }

    std::vector<std::string> CfgPaths() const { return {CfgPath(0), CfgPath(1), CfgPath(2)}; }

    void Write(int drive, const std::string& text) const {
        std::ofstream(CfgPath(drive), std::ios::binary) << text;
    }

private:
    TempDir m_dir;
};

}  // namespace fixtures
