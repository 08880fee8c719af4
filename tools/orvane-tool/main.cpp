// orvane-tool: the operator's command-line knife for the module's packets and data files.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolError.h"
#include "Verbs.h"

namespace {

const Verb kVerbs[] = {
    {"packet", "decode", "[FILE|-]  binary packet (15, 16, 0x80006002) in, JSON out", PacketDecode},
    {"packet", "encode", "[FILE|-]  JSON in, binary packet out", PacketEncode},
    {"crcfile", "wrap", "[FILE|-]  payload in, payload and CRC-32 trailer out", CrcFileWrap},
    {"crcfile", "unwrap",
     "[FILE|-]  data file in, payload out; exit 3 when the trailer does not match", CrcFileUnwrap},
    {"version", "show", "FILE  the version resource of a PE or ELF file as JSON", VersionShow},
    {"version", "stamp", "VERSION FILE [OPTIONS]  put a version resource into the ELF program FILE",
     VersionStamp},
};

const char kHelpTail[] = R"(
FILE is a path, or - (the default) for standard input; results go to standard output.
Bad input gives one line on standard error and exit status 2.

JSON form of a packet: the head's "cmd", "reserved" and "length" beside the payload's fields.
  15          {"cmd": 15, "barId": N, "stamp": STAMP}
  16          {"cmd": 16, "minRunSeconds": N, "stamp": STAMP, "entries": [
                {"entryId": N, "labelId": N, "classId": N, "stamp": STAMP, "pkgIds": [N, ...]}]}
              "count" appears only when it differs from the number of entries (a negative
              count has no entries; more than 16 is refused).
  2147508226  (0x80006002, the label-menu file) {"cmd": 2147508226, "units": [
                {"labelNum1": N, "labelId": N, "labelName": TEXT, "labelNum4": N,
                 "labelNum5": N, "labelText6": TEXT,
                 "general": [{"type": 1..4, "id": N, "value": N or TEXT}]}], "extra": N}
  STAMP       {"year", "month", "dayOfWeek", "day", "hour", "minute", "second",
               "milliseconds"}, each 0 to 65535
  TEXT        the exact bytes of a text: a JSON string when they are valid UTF-8 (a zero byte
              is \u0000, so "abc\u0000" is a text with its terminator), else {"hex": "b0a1"}
On encoding, a missing number is 0, "length" defaults to the encoded size, and an unknown
field is an error.

Version resources (FILE is a path here, not -):
  version show   prints what the module reads at start-up, the first translation and the
                 ProductVersion of the string table it keys, from a PE file (its RT_VERSION
                 resource) or an ELF file (its section "orvane_version"):
                 {"productVersion": "7.1.0.5", "fileVersion": "7.1.0.5", "language": 2052,
                  "codePage": 1200, "stringTable": "080404b0"}
                 A version is null when the string table lacks it; characters beyond ASCII
                 show as '?'. No version resource, or no translation, is an error.
  version stamp  writes that section into an ELF program, which still runs; stamping again
                 replaces it. --language N and --codepage N (decimal or 0x hex) default to
                 0x0804 and 0x04b0; --file-version TEXT adds a FileVersion. FILE is replaced
                 by a new file written beside it, with the same permission bits.
)";

void PrintHelp(FILE* out) {
    std::fprintf(out, "usage: orvane-tool GROUP VERB [ARGS]\n\n");
    for (const Verb& v : kVerbs) {
        std::fprintf(out, "  orvane-tool %s %s %s\n", v.group, v.name, v.usage);
    }
    std::fputs(kHelpTail, out);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp(args.empty() ? stderr : stdout);
        return args.empty() ? ToolError::kBadInput : 0;
    }
    try {
        for (const Verb& v : kVerbs) {
            if (args.size() >= 2 && args[0] == v.group && args[1] == v.name) {
                return v.run(std::vector<std::string>(args.begin() + 2, args.end()));
            }
        }
        throw ToolError("unknown verb '" + args[0] + (args.size() > 1 ? " " + args[1] : "") +
                        "' (see orvane-tool --help)");
    } catch (const ToolError& e) {
        std::fprintf(stderr, "orvane-tool: %s\n", e.what());
        return e.ExitStatus();
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "orvane-tool: bad JSON: %s\n", e.what());
        return ToolError::kBadInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvane-tool: %s\n", e.what());
        return ToolError::kBadInput;
    }
}
