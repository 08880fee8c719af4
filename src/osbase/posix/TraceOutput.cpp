#include "osbase/TraceOutput.h"

#include <iconv.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "osbase/Environment.h"

namespace os {

namespace {

// ORVANE_TRACE_UTF8=1: texts in code page 936 (the module's own and those of a Chinese system)
// are written as UTF-8, so that a UTF-8 terminal and grep read the trace as text.
bool WantsUtf8() {
    static const bool on = [] {
        auto value = GetEnv("ORVANE_TRACE_UTF8");
        return value && *value == "1";
    }();
    return on;
}

bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        if (c >= 0x80) {
            if ((c & 0xE0) == 0xC0) {
                more = 1;
            } else if ((c & 0xF0) == 0xE0) {
                more = 2;
            } else if ((c & 0xF8) == 0xF0) {
                more = 3;
            } else {
                return false;
            }
        }
        if (text.size() - i <= more) {
            return false;
        }
        for (size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += more + 1;
    }
    return true;
}

// The text read as code page 936; a byte that does not convert is shown as \xNN.
std::string Cp936ToUtf8(const std::string& text) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    std::string out;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(*in));
            out += escaped;
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

// "2026-12-17 10:00:00.123 4711 ": the local time and the thread's id, as a log file has them.
std::string LinePrefix() {
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d.%03d %ld ",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000),
                  static_cast<long>(syscall(SYS_gettid)));
    return prefix;
}

}  // namespace

void TraceOutput(const char* line) {
    std::string body(line);
    if (WantsUtf8() && !IsUtf8(body)) {
        body = Cp936ToUtf8(body);
    }
    // One write per line, so that lines of several threads do not interleave.
    std::string text = LinePrefix() + body + '\n';
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace os
