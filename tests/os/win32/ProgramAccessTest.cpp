#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <string>

#include "TempDir.h"
#include "os/ProcessOwner.h"

namespace {

// Gives everyone the right to write `path`, on top of its access list.
bool LetEveryoneWrite(const std::string& path) {
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &old, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    EXPLICIT_ACCESS_A access{};
    char everyone[] = "EVERYONE";
    BuildExplicitAccessWithNameA(&access, everyone, GENERIC_WRITE, GRANT_ACCESS, NO_INHERITANCE);
    PACL acl = nullptr;
    bool ok = SetEntriesInAclA(1, &access, old, &acl) == ERROR_SUCCESS &&
              SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                    nullptr) == ERROR_SUCCESS;
    LocalFree(acl);
    LocalFree(descriptor);
    return ok;
}

// The client's file and folder may be changed by nobody but our user, the administrators and
// the system.
TEST(ProgramAccess, AFileOrFolderOthersMayChangeIsRefused) {
    for (bool folder : {false, true}) {
        TempDir dir;
        std::string program = dir.Write("Lumora.exe", {0x4D, 0x5A});
        std::string why;
        ASSERT_TRUE(os::FolderIsPrivate(program, why)) << why;
        std::string opened = folder ? dir.File("") : program;
        opened = folder ? opened.substr(0, opened.size() - 1) : opened;
        ASSERT_TRUE(LetEveryoneWrite(opened));
        EXPECT_FALSE(os::FolderIsPrivate(program, why));
        EXPECT_NE(why.find("S-1-1-0"), std::string::npos) << why;
    }
}

}  // namespace
