#include "common/ToolError.h"
#include "orvane-tool/Verbs.h"

// The fleet is watched from an operator's machine, not from a café PC.
int Fleet(const std::vector<std::string>&) {
    throw ToolError(
        "fleet is not in orvane-tool.exe: the fleet is watched from the operator's machine, with "
        "the Linux orvane-tool");
}
