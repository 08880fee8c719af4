#pragma once

#include <string>
#include <vector>

// One verb of the tool: `orvane-tool GROUP NAME ARGS...`, or `orvane-tool GROUP ARGS...` when the
// name is empty. Run returns the exit status and throws ToolError for bad input.
struct Verb {
    const char* group;
    const char* name;
    const char* usage;
    int (*run)(const std::vector<std::string>& args);
};

int PacketDecode(const std::vector<std::string>& args);
int PacketEncode(const std::vector<std::string>& args);
int CrcFileWrap(const std::vector<std::string>& args);
int CrcFileUnwrap(const std::vector<std::string>& args);
int CatalogDecode(const std::vector<std::string>& args);
int CatalogEncode(const std::vector<std::string>& args);
int LabelsDecode(const std::vector<std::string>& args);
int LabelsEncode(const std::vector<std::string>& args);
int Query(const std::vector<std::string>& args);
int Rebuild(const std::vector<std::string>& args);
int VersionShow(const std::vector<std::string>& args);
int VersionStamp(const std::vector<std::string>& args);
int ListStamp(const std::vector<std::string>& args);
int ConfigShow(const std::vector<std::string>& args);
int Fleet(const std::vector<std::string>& args);

// The single optional input argument of a verb: FILE, or "-" (the default) for standard input.
std::string InputArg(const std::vector<std::string>& args);
