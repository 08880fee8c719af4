#include "common/ToolError.h"
#include "orvane-tool/Verbs.h"

// Lists are published on the report server's machine; a café PC only reads what it is sent.
int ListStamp(const std::vector<std::string>&) {
    throw ToolError(
        "list stamp is not in orvane-tool.exe: lists are published on the report server's "
        "machine, with the Linux orvane-tool");
}
