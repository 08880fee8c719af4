#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "osbase/TraceOutput.h"

namespace {

// What one trace line becomes on standard error, written by a child process so that the
// setting is read afresh (it is read once per process).
std::string TracedBy(const char* utf8Setting, const char* line) {
    char path[] = "/tmp/orvane-trace-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    pid_t child = fork();
    if (child == 0) {
        if (utf8Setting != nullptr) {
            setenv("ORVANE_TRACE_UTF8", utf8Setting, 1);
        } else {
            unsetenv("ORVANE_TRACE_UTF8");
        }
        dup2(fd, STDERR_FILENO);
        os::TraceOutput(line);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str();
}

TEST(TraceOutput, LinesHaveTimeAndThreadAndCodePage936OnRequestAsUtf8) {
    // "智能" in code page 936, then a byte that is no character of it.
    const char gbk[] = "[OrvaneDetect] \xd6\xc7\xc4\xdc \xff";
    const std::regex prefix(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \d+ )");
    struct Case {
        const char* setting;
        const char* line;
        std::string body;
    };
    const Case cases[] = {
        {nullptr, gbk, gbk},
        {"0", gbk, gbk},
        {"1", gbk, "[OrvaneDetect] \xe6\x99\xba\xe8\x83\xbd \\xff"},
        // Already UTF-8: left as it is.
        {"1", "[OrvaneDetect] \xe6\x99\xba", "[OrvaneDetect] \xe6\x99\xba"},
    };
    for (const Case& c : cases) {
        std::string traced = TracedBy(c.setting, c.line);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(traced, match, prefix)) << traced;
        EXPECT_EQ(traced.substr(match.length()), c.body + "\n")
            << (c.setting != nullptr ? c.setting : "unset");
    }
}

}  // namespace
