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
    {"catalog", "decode",
     "[FILE|-]  package catalog file (PkgMenuList.dat) in, JSON out; exit 3 for a bad trailer",
     CatalogDecode},
    {"catalog", "encode", "[FILE|-]  JSON in, package catalog file with its trailer out",
     CatalogEncode},
    {"labels", "decode",
     "[FILE|-]  label-menu file (LabelMenu) in, JSON (the 0x80006002 packet) out; exit 3 for a "
     "bad trailer",
     LabelsDecode},
    {"labels", "encode", "[FILE|-]  JSON in, label-menu file with its trailer out", LabelsEncode},
    {"query", "",
     "OPTIONS  send one update request (15), print each datagram that comes back (below)", Query},
    {"rebuild", "",
     "  ask the running module to rebuild its watched table (signals its named event); exit 1 "
     "when none runs",
     Rebuild},
    {"version", "show", "FILE  the version resource of a PE or ELF file as JSON", VersionShow},
    {"version", "stamp", "VERSION FILE [OPTIONS]  put a version resource into the ELF program FILE",
     VersionStamp},
    {"list", "stamp", "FILE  give the effect-menu list FILE the current time as its stamp (below)",
     ListStamp},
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

JSON form of the package catalog: {"records": [{"id": N, "num2": N, "text3": TEXT,
  "text4": TEXT, "num5": N, "text6": TEXT, "exePath": TEXT, "num8": N, "flag": N,
  "num10" .. "num16": N, "text17" .. "text20": TEXT, "num21" .. "num25": N}]}
  The fixed texts (text3 of 33 bytes; text4, text6, exePath of 65) show the bytes before their
  first zero when only zeros follow, else all of their bytes; a missing text17 .. text20 is a
  single zero byte, as in a new record. The label-menu file is the 0x80006002 packet above
  ("cmd" may be left out).

query sends one update request (command 15) from a UDP socket of its own and prints every
datagram that reaches that socket within the wait, one compact JSON object a line:
  {"from": "ADDR:PORT", "size": BYTES, "packet": PACKET}   (PACKET in the JSON form above)
  {"from": ..., "size": ..., "error": TEXT, "hex": BYTES}  (a datagram that does not decode)
  "trailingBytes": N is added when bytes follow the packet.
  --to ADDR:PORT      send to this address (dotted quad; names are not looked up)
  --broadcast PORT    send to 255.255.255.255 on PORT
  --bar-id N          the café's BarId in the request (0 to 4294967295; default 0)
  --stamp STAMP       the stamp of the list the asker holds, as JSON (default all zeros),
                      e.g. '{"year": 2026, "month": 12, "day": 17}'
  --wait SECONDS      how long to listen (default 6, at most 3600; "0.5" is allowed)
  --from-port N       the local port to send from (default 0: any)
  --max-answers N     stop after N datagrams (default 0: no limit)
It exits 0 when the wait is over, also when nothing came back; 2 for bad options; 1 when the
socket cannot be bound or the request cannot be sent.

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

Publishing a list (FILE is a path here, not -):
  list stamp     sets the "stamp" of the list FILE to the current time (UTC) and replaces FILE
                 in one step (a temporary file beside it, flushed to disk, renamed over it), so
                 that a report server never reads half of it. PCs take a list only when its
                 stamp is strictly later than the one they hold: when the stamp in FILE is not
                 earlier than now, the list gets the first valid stamp after it instead. The
                 result follows every rule of orvane-reportsvr --check; a list that does not
                 is left as it is (exit 2). Prints the new stamp.
)";

void PrintHelp(FILE* out) {
    std::fprintf(out, "usage: orvane-tool GROUP VERB [ARGS]\n\n");
    for (const Verb& v : kVerbs) {
        std::fprintf(out, "  orvane-tool %s%s%s %s\n", v.group, *v.name != '\0' ? " " : "", v.name,
                     v.usage);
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
            size_t words = *v.name != '\0' ? 2 : 1;
            if (args.size() >= words && args[0] == v.group && (words == 1 || args[1] == v.name)) {
                return v.run(std::vector<std::string>(
                    args.begin() + static_cast<std::ptrdiff_t>(words), args.end()));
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
