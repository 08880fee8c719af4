#include "orvane-host/ProcSelf.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

int CountThreadsNamed(const char* name) {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            char comm[32] = {};
            if (std::fgets(comm, sizeof comm, f) != nullptr &&
                std::strncmp(comm, name, std::strlen(name)) == 0) {
                ++count;
            }
            std::fclose(f);
        }
    }
    closedir(dir);
    return count;
}

int CountEntries(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(dir);
    return count;
}

int CountSockets() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::string path = std::string("/proc/self/fd/") + entry->d_name;
        char target[64] = {};
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        count += n > 0 && std::strncmp(target, "socket:", 7) == 0 ? 1 : 0;
    }
    closedir(dir);
    return count;
}
