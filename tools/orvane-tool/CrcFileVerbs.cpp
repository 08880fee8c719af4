#include "orvane-tool/DataFileIo.h"
#include "orvane-tool/ToolIo.h"
#include "orvane-tool/Verbs.h"

int CrcFileWrap(const std::vector<std::string>& args) {
    WriteOutput(WrapDataFile(ReadInput(InputArg(args))));
    return 0;
}

int CrcFileUnwrap(const std::vector<std::string>& args) {
    bool matches = true;
    WriteOutput(UnwrapDataFile(ReadInput(InputArg(args)), matches));
    return matches ? 0 : kTrailerMismatch;
}
