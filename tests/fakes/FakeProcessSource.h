#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/ProcessSource.h"

// A process list chosen by the test. A pid without a path stands for a process whose module
// list cannot be read.
class FakeProcessSource : public IProcessSource {
public:
    bool listFails = false;
    std::vector<os::ProcessEntry> processes;
    std::map<uint32_t, std::string> paths;
    std::set<uint32_t> otherUsers;        // processes of another user or session
    std::set<std::string> sharedFolders;  // executables in folders that others can write
    int lists = 0;                        // how often the list was taken

    void Add(uint32_t pid, const std::string& exeName, const std::string& path) {
        processes.push_back({pid, exeName});
        if (!path.empty()) {
            paths[pid] = path;
        }
    }

    bool List(std::vector<os::ProcessEntry>& out) override {
        ++lists;
        out = processes;
        return !listFails;
    }

    std::string ExePath(uint32_t pid) override {
        auto it = paths.find(pid);
        return it == paths.end() ? std::string() : it->second;
    }

    bool IsOwn(uint32_t pid, std::string& why) override {
        why = "another user's";
        return otherUsers.count(pid) == 0;
    }

    bool InPrivateFolder(const std::string& path, std::string& why) override {
        why = "a shared folder";
        return sharedFolders.count(path) == 0;
    }
};
