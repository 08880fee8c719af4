#include "os/ProcessOwner.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

namespace os {

namespace {

struct HandleCloser {
    void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user of the token of `process`, as the bytes of a TOKEN_USER; empty when it cannot be read.
std::vector<BYTE> TokenUserOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return {};
    }
    Handle owner(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
        return {};
    }
    return user;
}

PSID SidOf(std::vector<BYTE>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// What lets a user change a file, or put another file in a folder in its place.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                      DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL;

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) {
        return "an unknown user";
    }
    std::string out = text;
    LocalFree(text);
    return out;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Whether the access list of `path` lets only our user, the administrators and the system change
// it; an inherit-only entry concerns what is made in a folder later, not the folder.
bool OnlyUsMayChange(const std::string& path, PSID own, std::string& why) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD rc = GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, &dacl, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS) {
        why = path + ": its access list cannot be read (" + std::to_string(rc) + ")";
        return false;
    }
    std::unique_ptr<void, decltype(&LocalFree)> owner(descriptor, &LocalFree);
    if (dacl == nullptr) {
        why = path + " has no access list: everyone may change it";
        return false;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) ||
            header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = &ace->SidStart;
        if ((ace->Mask & kChangeRights) == 0 || EqualSid(sid, own) ||
            IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid)) {
            continue;
        }
        why = path + " may be changed by " + SidText(sid);
        return false;
    }
    return true;
}

}  // namespace

bool IsOwnProcess(uint32_t pid, std::string& why) {
    DWORD session = 0;
    DWORD ownSession = 0;
    if (!ProcessIdToSessionId(pid, &session) ||
        !ProcessIdToSessionId(GetCurrentProcessId(), &ownSession)) {
        why = "its session cannot be read";
        return false;
    }
    if (session != ownSession) {
        why =
            "it runs in session " + std::to_string(session) + ", not " + std::to_string(ownSession);
        return false;
    }
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        why = "it cannot be opened to read its user";
        return false;
    }
    std::vector<BYTE> user = TokenUserOf(process.get());
    std::vector<BYTE> own = TokenUserOf(GetCurrentProcess());
    if (user.empty() || own.empty()) {
        why = "its user cannot be read";
        return false;
    }
    if (!EqualSid(SidOf(user), SidOf(own))) {
        why = "it runs as another user";
        return false;
    }
    return true;
}

bool FolderIsPrivate(const std::string& path, std::string& why) {
    std::vector<BYTE> own = TokenUserOf(GetCurrentProcess());
    if (own.empty()) {
        why = "our own user cannot be read";
        return false;
    }
    size_t separator = path.find_last_of("\\/");
    std::string folder = separator == std::string::npos ? "." : path.substr(0, separator);
    return OnlyUsMayChange(path, SidOf(own), why) && OnlyUsMayChange(folder, SidOf(own), why);
}

}  // namespace os
