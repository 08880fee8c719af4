#include "orvane-tool/ToolIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/ToolError.h"
#include "orvane-tool/Verbs.h"

std::vector<uint8_t> ReadInput(const std::string& path) {
    bool stdIn = path == "-";
    FILE* in = stdIn ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        throw ToolError("cannot open " + path + ": " + std::strerror(errno));
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // fread returns 0 both at the end and on an error, so ferror tells them apart; it must be
    // asked before fclose ends the stream. Standard input was not opened here and stays open.
    bool failed = std::ferror(in) != 0;
    if (!stdIn) {
        std::fclose(in);
    }
    if (failed) {
        throw ToolError("cannot read " + path);
    }
    return bytes;
}

std::string ReadInputText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadInput(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteOutput(const std::vector<uint8_t>& bytes) {
    // The flush brings out errors that buffering would hide until exit, such as a full disk, and
    // lets a reader of a pipe see each output at once. Empty output passes, as 0 bytes written
    // equals the size.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
        throw ToolError("cannot write to standard output");
    }
}

void WriteOutput(const std::string& text) {
    WriteOutput(std::vector<uint8_t>(text.begin(), text.end()));
}

std::string InputArg(const std::vector<std::string>& args) {
    if (args.size() > 1) {
        throw ToolError("expected at most one input (FILE or -)");
    }
    return args.empty() ? "-" : args[0];
}

Json ReadJsonInput(const std::string& path) {
    std::string text = ReadInputText(path);
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw ToolError((path == "-" ? std::string("standard input") : path) +
                        ": not valid JSON: " + JsonErrorText(e));
    }
}

DecodeArgs ParseDecodeArgs(const std::vector<std::string>& args) {
    DecodeArgs parsed;
    std::vector<std::string> inputs;
    for (const std::string& arg : args) {
        // The flag may stand before or after the input. Only longer words starting with "--" are
        // refused as options; "-", "--" and "-x" count as inputs.
        if (arg == "--lenient") {
            parsed.lenient = true;
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            throw ToolError("unknown option " + arg + " (a file of that name: ./" + arg + ")");
        } else {
            inputs.push_back(arg);
        }
    }
    parsed.input = InputArg(inputs);
    return parsed;
}

void CheckLeftOver(const DecodeArgs& args, uint32_t trailing, const char* what) {
    if (trailing == 0) {
        return;
    }
    std::string where = args.input == "-" ? std::string("standard input") : args.input;
    if (!args.lenient) {
        throw ToolError(where + ": " + std::to_string(trailing) + " bytes after the " + what +
                        " do not belong to it; is this the right kind of file? (--lenient "
                        "decodes it anyway)");
    }
    std::fprintf(stderr, "orvane-tool: note: %u bytes after the %s were ignored\n", trailing, what);
}
