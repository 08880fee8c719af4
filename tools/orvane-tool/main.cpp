// orvane-tool: the operator's command-line knife for the module's packets and data files.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "build/BuildInfo.h"
#include "common/JsonFields.h"
#include "common/ToolError.h"
#include "orvane-tool/BinaryStdio.h"
#include "orvane-tool/Verbs.h"

namespace {

// The raw string opens with a line break, which gives the blank line between sections, as fputs
// adds none. The exit status in the text is kept by hand and has to agree with
// ToolError::kBadInput.
const char kInputHelp[] = R"(
FILE is a path, or - (the default) for standard input; results go to standard output.
Bad input gives one line on standard error and exit status 2.
)";

// Belongs to the decode verbs that take --lenient; DetailsOf leaves it out for their encode
// partners.
const char kStrictHelp[] = R"(
Every byte of the input must belong to the format asked for: bytes left over after it are an
error (exit 2), as when another kind of file is given. --lenient decodes such a file anyway and
says on standard error how many bytes were left over.
)";

// JSON has no hex numbers, so the label-menu command stands in decimal: 0x80006002 is 2147483648 +
// 24578 = 2147508226.
const char kPacketHelp[] = R"(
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
)";

const char kCatalogHelp[] = R"(
JSON form of the package catalog: {"records": [{"id": N, "num2": N, "text3": TEXT,
  "text4": TEXT, "num5": N, "text6": TEXT, "exePath": TEXT, "num8": N, "flag": N,
  "num10" .. "num16": N, "text17" .. "text20": TEXT, "num21" .. "num25": N}]}
  The fixed texts (text3 of 33 bytes; text4, text6, exePath of 65) show the bytes before their
  first zero when only zeros follow, else all of their bytes; a missing text17 .. text20 is a
  single zero byte, as in a new record. TEXT is as in a packet (orvane-tool packet decode
  --help).
)";

// Points to the packet help for the layout of the units, so a change to that layout is described
// in kPacketHelp alone.
const char kLabelsHelp[] = R"(
The label-menu file holds the 0x80006002 packet of orvane-tool packet decode --help ("cmd" may be
left out on encoding) with the data-file trailer.
)";

const char kQueryHelp[] = R"(
query sends one update request (command 15) from a UDP socket of its own and prints every
datagram that reaches that socket within the wait, one compact JSON object a line:
  {"from": "ADDR:PORT", "size": BYTES, "packet": PACKET}   (PACKET in the JSON form of
                                                           orvane-tool packet decode --help)
  {"from": ..., "size": ..., "error": TEXT, "hex": BYTES}  (a datagram that does not decode)
  "trailingBytes": N is added when bytes follow the packet.
  --to ADDR:PORT      send to this one address (dotted quad; names are not looked up); the
                      query ends with the first datagram from it. A broadcast address is
                      refused here: use --broadcast
  --broadcast PORT    send to 255.255.255.255 on PORT and listen for the whole wait
  --bar-id N          the café's BarId in the request (0 to 4294967295; default 0)
  --stamp STAMP       the stamp of the list the asker holds, as JSON (default all zeros),
                      e.g. '{"year": 2026, "month": 12, "day": 17}'
  --wait SECONDS      how long to listen at most (default 6, at most 3600; "0.5" is allowed)
  --from-port N       the local port to send from (default 0: any)
  --max-answers N     stop after N datagrams (default: 1 with --to, no limit with --broadcast)
Exit status: 0 when something answered (with --to: that address); 9 when nothing did within the
wait (as dig tells "no servers could be reached" apart); 2 for bad options; 1 when the socket
cannot be bound or the request cannot be sent.
)";

// The numbers of the sample belong together: 2052 is 0x0804 and 1200 is 0x04b0, and as four hex
// digits each they form the key 080404b0. Change one and the others must follow.
const char kVersionShowHelp[] = R"(
version show prints what the module reads at start-up, the first translation and the
ProductVersion of the string table it keys, from a PE file (its RT_VERSION resource) or an ELF
file (its section "orvane_version"); FILE is a path here, not -:
  {"productVersion": "7.1.0.5", "fileVersion": "7.1.0.5", "language": 2052,
   "codePage": 1200, "stringTable": "080404b0"}
A version is null when the string table lacks it; characters beyond ASCII show as '?'. No
version resource, or no translation, is an error. The module's own files (OrvaneDetect.dll,
orvanehost.exe, orvane-tool.exe) carry one too.
)";

const char kVersionStampHelp[] = R"(
version stamp writes the section "orvane_version" into an ELF program (a Linux stand-in for the
café client), which still runs; stamping again replaces it. --language N and --codepage N
(decimal or 0x hex) default to 0x0804 and 0x04b0; --file-version TEXT adds a FileVersion. FILE
is replaced by a new file written beside it, with the same permission bits. orvane-tool.exe
stamps one too, but Windows keeps no permission to run a file, so one it wrote needs chmod +x
on Linux.
)";

const char kRebuildHelp[] = R"(
rebuild signals the module's named event "541054E2-984F-4fbf-8BBC-7E969A5566E1", which makes the
running module of this user rebuild its watched table from the list it holds. Exit status 0
when the event was signalled, 1 when no module of this user runs.
)";

const char kListStampHelp[] = R"(
list stamp sets the "stamp" of the list FILE (a path here, not -) to the current time (UTC) and
replaces FILE in one step (a temporary file beside it, flushed to disk, renamed over it), so
that a report server never reads half of it. PCs take a list only when its stamp is strictly
later than the one they hold: when the stamp in FILE is not earlier than now, the list gets the
first valid stamp after it instead, unless that stamp is more than a day ahead of the clock (a
mistyped year): then the file is left as it is (exit 1), and --now gives it the current time.
The result follows every rule of orvane-reportsvr --check; a list that does not is left as it is
(exit 2). Prints the new stamp. Lists are published on the report server's machine, so only the
Linux orvane-tool stamps them; orvane-tool.exe refuses (exit 2).
)";

const char kConfigShowHelp[] = R"(
config show prints what the module would take from its configuration on this PC, read by the
module's own code: the places searched for pvoDNcfg.ini and the one found, each report server as
host and port with where it came from, the broadcast port as it will be used, the BarId with
where it came from, and a warning for each mistake found (line ends without CR, a port out of
range or not a number, no [OrvaneDetect] section). Exit status 0 (warnings included), 2 for bad
arguments.
)";

const char kFleetHelp[] = R"(
fleet asks a report server's metrics listener (orvane-reportsvr --metrics ADDR:PORT) which PCs
hold their café's published list: without a BarId a line per café (the published stamp, the
PCs, the share on the published list, the counts by state), with one its PCs (address, state,
the stamp held, first and last seen, UTC). States: current (holds the published list), behind
(an earlier one), ahead (a later one: a forged list on its LAN, or a list file replaced by an
older one), silent (not seen for the server's --silent-after), unknown (its café has no list).
--json prints the server's JSON. Exit status 0 when every PC seen holds its café's published
list, 1 otherwise, 9 when the server cannot be reached. The fleet is watched from the operator's
machine, with the Linux orvane-tool; orvane-tool.exe refuses (exit 2).
)";

const Verb kVerbs[] = {
    {"packet", "decode", "[--lenient] [FILE|-]  binary packet (15, 16, 0x80006002) in, JSON out",
     PacketDecode},
    {"packet", "encode", "[FILE|-]  JSON in, binary packet out", PacketEncode},
    {"crcfile", "wrap", "[FILE|-]  payload in, payload and CRC-32 trailer out", CrcFileWrap},
    {"crcfile", "unwrap",
     "[FILE|-]  data file in, payload out; exit 3 when the trailer does not match", CrcFileUnwrap},
    {"catalog", "decode",
     "[--lenient] [FILE|-]  package catalog file (PkgMenuList.dat) in, JSON out; exit 3 for a "
     "bad trailer",
     CatalogDecode},
    {"catalog", "encode", "[FILE|-]  JSON in, package catalog file with its trailer out",
     CatalogEncode},
    {"labels", "decode",
     "[--lenient] [FILE|-]  label-menu file (LabelMenu) in, JSON (the 0x80006002 packet) out; "
     "exit 3 for a bad trailer",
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
    {"list", "stamp",
     "[--now] FILE  give the effect-menu list FILE the current time as its stamp (below; the "
     "Linux tool only)",
     ListStamp},
    {"config", "show", "  what the module would take from its configuration on this PC, and why",
     ConfigShow},
    {"fleet", "",
     "--server ADDR:PORT [--json] [BARID]  which PCs hold the published list (below); exit 0 "
     "when all do (the Linux tool only)",
     Fleet},
};

// The sections of the long help that belong to each verb, for `orvane-tool GROUP VERB --help`.
std::vector<const char*> DetailsOf(const Verb& v) {
    std::string group = v.group;
    std::string name = v.name;
    if (group == "packet") {
        return name == "decode" ? std::vector<const char*>{kInputHelp, kStrictHelp, kPacketHelp}
                                : std::vector<const char*>{kInputHelp, kPacketHelp};
    }
    if (group == "crcfile") {
        return {kInputHelp};
    }
    if (group == "catalog") {
        return name == "decode" ? std::vector<const char*>{kInputHelp, kStrictHelp, kCatalogHelp}
                                : std::vector<const char*>{kInputHelp, kCatalogHelp};
    }
    if (group == "labels") {
        return name == "decode" ? std::vector<const char*>{kInputHelp, kStrictHelp, kLabelsHelp}
                                : std::vector<const char*>{kInputHelp, kLabelsHelp};
    }
    if (group == "query") {
        return {kQueryHelp};
    }
    if (group == "rebuild") {
        return {kRebuildHelp};
    }
    if (group == "config") {
        return {kConfigShowHelp};
    }
    if (group == "list") {
        return {kListStampHelp};
    }
    if (group == "fleet") {
        return {kFleetHelp};
    }
    return {name == "show" ? kVersionShowHelp : kVersionStampHelp};
}

// The blank before the verb is printed only when there is one: "orvane-tool packet decode ..." but
// "orvane-tool query OPTIONS ...". Rows without arguments start their usage text with two blanks,
// which set the description apart from the command.
void PrintUsageLine(FILE* out, const Verb& v) {
    std::fprintf(out, "  orvane-tool %s%s%s %s\n", v.group, *v.name != '\0' ? " " : "", v.name,
                 v.usage);
}

void PrintHelp(FILE* out) {
    std::fprintf(out, "usage: orvane-tool GROUP VERB [ARGS]\n\n");
    for (const Verb& v : kVerbs) {
        PrintUsageLine(out, v);
    }
    std::fputs("  orvane-tool --version\n", out);
    for (const char* section :
         {kInputHelp, kStrictHelp, kPacketHelp, kCatalogHelp, kQueryHelp, kRebuildHelp,
          kVersionShowHelp, kVersionStampHelp, kListStampHelp, kConfigShowHelp, kFleetHelp}) {
        std::fputs(section, out);
    }
    std::fputs("\nEach verb explains itself: orvane-tool GROUP VERB --help.\n", out);
}

// Matches the whole argument. The bare word "help" is left to main, which takes it in first place
// only, so a file named help can still be given to a verb.
bool IsHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

// `orvane-tool GROUP --help`: the verbs of that group, each with its own help.
bool PrintGroupHelp(const std::string& group) {
    bool found = false;
    for (const Verb& v : kVerbs) {
        if (group == v.group) {
            // The heading waits for the first match, so an unknown group prints nothing and main
            // can go on to its error message.
            if (!found) {
                std::printf("usage:\n");
            }
            PrintUsageLine(stdout, v);
            found = true;
        }
    }
    // One-word commands do not get here: main matches "query --help" to its row first. The VERB in
    // this line therefore fits the groups that are listed.
    if (found) {
        std::printf("\nEach verb explains itself: orvane-tool %s VERB --help.\n", group.c_str());
    }
    return found;
}

}  // namespace

// The arguments are matched against kVerbs, the words that name the verb are cut off and the rest
// goes to its function, whose result is the exit status. Help and --version are answered before
// that.
int main(int argc, char** argv) {
    // Comes before any output, because packets and data files pass through the standard streams
    // and must keep their exact bytes.
    UseBinaryStdio();
    std::vector<std::string> args(argv + 1, argv + argc);
    // The test for no arguments stands first and guards args[0]. Help that was asked for goes to
    // standard output with status 0, so it can be piped; a bare call is a mistake, with the text
    // on standard error and kBadInput.
    if (args.empty() || IsHelp(args[0]) || args[0] == "help") {
        PrintHelp(args.empty() ? stderr : stdout);
        return args.empty() ? ToolError::kBadInput : 0;
    }
    if (args[0] == "--version") {
        std::printf("%s\n", build::VersionText("orvane-tool").c_str());
        return 0;
    }
    try {
        for (const Verb& v : kVerbs) {
            // Words that name the verb: 2 for "version stamp", 1 for "query".
            size_t words = *v.name != '\0' ? 2 : 1;
            // The size is tested before args[1] is read. "version" alone has one word where two
            // are needed, matches no row and ends at the unknown-verb error.
            if (args.size() >= words && args[0] == v.group && (words == 1 || args[1] == v.name)) {
                // For "version stamp 7.1 app" the verb gets {"7.1", "app"}.
                std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(words),
                                              args.end());
                // Looks through all the remaining arguments before the verb runs, so a --help at
                // the end of a full command still prevents any reading, sending or writing. It
                // wins even in the place of an option's value.
                for (const std::string& arg : rest) {
                    if (IsHelp(arg)) {
                        std::printf("usage:\n");
                        PrintUsageLine(stdout, v);
                        for (const char* section : DetailsOf(v)) {
                            std::fputs(section, stdout);
                        }
                        return 0;
                    }
                }
                return v.run(rest);
            }
        }
        // Reached when no row matched, as with "version --help", where --help is no verb name.
        // PrintGroupHelp stands last in the condition because it prints while it tests; for an
        // unknown group it gives false.
        if (args.size() == 2 && IsHelp(args[1]) && PrintGroupHelp(args[0])) {
            return 0;
        }
        throw ToolError("unknown verb '" + args[0] + (args.size() > 1 ? " " + args[1] : "") +
                        "' (see orvane-tool --help)");
    } catch (const ToolError& e) {
        std::fprintf(stderr, "orvane-tool: %s\n", e.what());
        // The error carries its own status, which lets a socket failure end differently from bad
        // input.
        return e.ExitStatus();
    } catch (const nlohmann::json::exception& e) {
        // This handler must stay before the next one: the library's exceptions derive from
        // std::exception and would be caught there without the "bad JSON" text.
        std::fprintf(stderr, "orvane-tool: bad JSON: %s\n", JsonErrorText(e).c_str());
        return ToolError::kBadInput;
    } catch (const std::exception& e) {
        // Takes what the library throws besides, such as std::bad_alloc, which would otherwise end
        // the program without a proper message or status.
        std::fprintf(stderr, "orvane-tool: %s\n", e.what());
        return ToolError::kBadInput;
    }
}
