/*
 * Looks over a loaded configuration and builds a sentence for each doubtful setting, changing none
 * of them. It checks the raw text first, then the section, the broadcast port and the configured
 * report servers, and stops early when there is no text or no section. The numbers come from the
 * parsed settings while the quoted port text is read from the content again, so both must stem
 * from the same load.
 */
#include "config/CfgWarnings.h"

#include "config/CfgSyntax.h"

namespace {

constexpr int32_t kMaxPort = 65535;

// A value as the operator would write it: line ends and other control bytes made visible.
std::string Shown(const CString& value) {
    std::string shown;
    for (char c : value) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and pass for control bytes, spoiling multibyte text.
            shown += '?';
        } else {
            shown += c;
        }
    }
    return shown;
}

bool HasDigit(const CString& text) {
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            return true;
        }
    }
    return false;
}

// The number of the first line that ends in a line feed without a carriage return; 0 for none.
size_t FirstBareLineFeed(const CString& text) {
    size_t line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // For "a\r\nb\n" the first line feed has its carriage return and moves the count to 2;
            // the second has none, so 2 is returned.
            if (i == 0 || text[i - 1] != '\r') {
                return line;
            }
            ++line;
        }
    }
    return 0;
}

}  // namespace

uint16_t BroadcastPortUsed(const CDNCfg& cfg) {
    // The conversion wraps modulo 65536: 70000 gives 4464 and -1 gives 65535.
    return static_cast<uint16_t>(cfg.m_nBroadcastPort);
}

std::vector<std::string> CfgWarnings(const CDNCfg& cfg, const CCodePage& page) {
    std::vector<std::string> warnings;
    const CString& text = cfg.m_strContent;
    if (text.empty()) {
        return warnings;
    }
    if (size_t line = FirstBareLineFeed(text); line != 0) {
        warnings.push_back("line " + std::to_string(line) +
                           " ends in a line feed without a carriage return: a value runs on over "
                           "such line ends up to the next CR LF; save the file with Windows "
                           "line ends (CR LF)");
    }
    CString section = GetSectionText(text, page);
    if (section.empty()) {
        warnings.push_back(std::string("there is no ") + kCfgSectionHeader +
                           " section: nothing in the file is used");
        return warnings;
    }
    CString portText = GetKeyValue(section, kBroadcastPortKey, page);
    // A missing key and an empty value both give an empty text and no warning. "abc" was parsed as
    // 0 and so fails the range test like "70000" does; HasDigit then picks the wording.
    if (!portText.empty() && (cfg.m_nBroadcastPort < 1 || cfg.m_nBroadcastPort > kMaxPort)) {
        std::string used = std::to_string(BroadcastPortUsed(cfg));
        warnings.push_back(
            std::string(kBroadcastPortKey) + Shown(portText) +
            (HasDigit(portText) ? " is out of the range 1 to 65535" : " is not a number") +
            ": port " + used + " is used");
    }
    auto it = cfg.m_mapSvrList.find(kReportSvrKey);
    if (it == cfg.m_mapSvrList.end()) {
        return warnings;
    }
    // Only servers written in the file are checked, not the built-in ones.
    for (const SvrAddr& svr : it->second.m_vecCfgSvr) {
        std::string host = Shown(svr.m_strHost);
        if (svr.m_nPort == 0) {
            warnings.push_back("report server '" + host +
                               "' has no port from 1 to 65535 (write HOST:PORT, e.g. " + host +
                               ":18811): port 0 is used, and nothing can be sent to it");
        } else if (svr.m_nPort < 0 || svr.m_nPort > kMaxPort) {
            warnings.push_back("report server '" + host + "': port " + std::to_string(svr.m_nPort) +
                               " is out of the range 1 to 65535: port " +
                               std::to_string(static_cast<uint16_t>(svr.m_nPort)) + " is used");
        }
    }
    return warnings;
}
