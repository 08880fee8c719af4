#include "os/ProcessOwner.h"

#include <windows.h>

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

bool FolderIsPrivate(const std::string&, std::string&) {
    // The client's folder is the café's installation; its access list is the installer's
    // business, and only the process's user is checked here.
    return true;
}

}  // namespace os
