#include "orvane-reportsvr/ServerOptions.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/OptionReader.h"
#include "common/OptionValues.h"
#include "common/ToolError.h"

const char kServerHelp[] =
    R"(usage: orvane-reportsvr [OPTIONS]
       orvane-reportsvr --check [DIR] [--strict] [--config FILE]

The report server of Orvane Detect. It answers each update request (command 15: a datagram of
exactly 32 bytes whose head says command 15 and length 32) with one datagram, the effect-menu
list (command 16) for the request's BarId, sent to the request's source address and port. Any
other datagram is ignored at once. Requests are answered whatever stamp they carry: the agent
keeps a list only if its stamp is later than the one it holds.

Options:
  --port N            UDP port to listen on (1 to 65535; default 18811)
  --lists DIR         the folder of lists (default: the current folder)
  --bind ADDR         local IPv4 address to listen on, dotted quad (default 0.0.0.0: all)
  --default-list yes|no
                      whether default.json answers BarIds without a file of their own
                      (default yes; no: only BarIds with a file get an answer)
  --settle-ms N       a list file is read once it has not changed for N ms (default 1000)
  --address-answers RATE[:BURST]   answers a second of one list to one source address
                                   (default 1:256)
  --address-bytes RATE[:BURST]     bytes a second of one list to one source address
                                   (default 8192:2097152)
  --network-answers RATE[:BURST]   answers a second of one list to one /24 (default 2:512)
  --network-bytes RATE[:BURST]     bytes a second of one list to one /24 (default 16384:4194304)
  --network16-answers RATE[:BURST] answers a second of one list to one /16 (default 24:2048)
  --network16-bytes RATE[:BURST]   bytes a second of one list to one /16 (default 196608:16777216)
  --lists-per-source N             an address, /24 or /16 draws at most N lists' budgets in all
                                   (1 to 1000; default 4)
                      A list is a café's own <BarId>.json, or default.json for all others. An
                      answer over any budget is not sent and is counted; 0 turns a budget off.
                      BURST defaults to RATE.
  --metrics ADDR:PORT serve the counters in the Prometheus text format over HTTP at
                      http://ADDR:PORT/metrics, and the fleet: the page at http://ADDR:PORT/,
                      JSON at /fleet and /fleet/BARID (default: off)
  --fleet-slots N     PCs the fleet table keeps at most, the one seen longest ago making room
                      for a new one (default 100000, about 88 bytes each; 0: no table)
  --silent-after S    a PC not seen for S seconds counts as silent (default 7200)
  --drop-after S      a PC not seen for S seconds is forgotten (default 604800, 7 days)
  --log FILE          append the log to FILE, opened again on SIGHUP (default: standard error)
  --config FILE       read options from FILE first: "name = value" lines, the names above
                      without their dashes ("lists = /srv/orvane/lists", "verbose = yes");
                      '#' starts a comment. Options on the command line win.
  --verbose           one line per datagram: source, BarId, answered or not
  --check [DIR]       check every list of the folder (DIR, else --lists) by the rules the
                      server serves by, say each error and warning with the file, and exit:
                      0 when no file has an error, 1 otherwise; also warns of a stamp more
                      than a day ahead, an empty folder, and JSON files the server ignores
  --strict            with --check: a warning fails the check too (exit 1)
  --as-user NAME      with --check: judge whether the user NAME can read the lists (default:
                      any other user, by the other-read bits, as the installed service, which
                      runs as a user of its own)
  --help, -h          this text

The folder of lists holds JSON files in the packet form of orvane-tool (see orvane-tool --help;
"cmd" is 16 or left out):
  <BarId>.json   the list for that café, BarId in decimal without leading zeros (1001.json)
  default.json   the list for every BarId without a file of its own
Only regular files count; a symbolic link is refused. The answer's head length is always the
encoded size ("length" in a file is ignored); an answer has at most 16 entries and 8192 bytes,
a stamp must be a valid date and time, and a file that breaks a rule is refused. A zero stamp,
and a change of content that keeps the stamp, are warned of: PCs take a list only when its
stamp is strictly later than theirs (orvane-tool list stamp FILE gives the current time).

A file is served once it has been left alone for the settle time, read in one go with nothing
changed meanwhile; until then, and while a file does not load, its last good version is
answered, or, when it never loaded, its BarId gets no answer (default.json is not used in its
place). Publish with orvane-tool list stamp, or by renaming a finished file over the old one.

Log lines carry the time and the level (under systemd, the journal's level). SIGHUP reads
every list again and opens the log file again; SIGINT and SIGTERM stop the server with exit
status 0. Bad options give one line on standard error and exit status 2; a socket that cannot
be bound gives exit status 1.
)";

namespace {

// Reads RATE[:BURST]: "2:100" gives a rate of 2 and a burst of 100. "10" has no colon, so substr
// up to npos takes the whole text and the burst becomes 10 as well.
RateLimiter::Budget ParseBudget(const std::string& option, const std::string& text) {
    size_t colon = text.find(':');
    RateLimiter::Budget budget;
    budget.perSecond = ParseUnsigned(option, text.substr(0, colon), 100'000'000);
    budget.burst = colon == std::string::npos
                       ? budget.perSecond
                       : ParseUnsigned(option, text.substr(colon + 1), 1'000'000'000);
    // "5:0" is refused, while "0:0" passes because a rate of 0 means no limit.
    if (budget.perSecond > 0 && budget.burst < 1) {
        throw ToolError(option + ": the burst must be at least 1");
    }
    return budget;
}

bool ParseYesNo(const std::string& option, const std::string& text) {
    if (text == "yes") {
        return true;
    }
    if (text == "no") {
        return false;
    }
    throw ToolError(option + ": expected yes or no, not '" + text + "'");
}

void Apply(ServerOptions& o, const std::vector<std::string>& args, bool inFile) {
    OptionReader r(args);
    while (r.Next()) {
        if (r.Is("--port")) {
            o.local.port = static_cast<uint16_t>(ParseUnsigned("--port", r.Value(), 65535));
            if (o.local.port == 0) {
                throw ToolError("--port: expected a port from 1 to 65535");
            }
        } else if (r.Is("--lists")) {
            o.lists = r.Value();
            if (o.lists.empty()) {
                throw ToolError("--lists: expected a folder");
            }
        } else if (r.Is("--bind")) {
            o.local.address = ParseIpv4Address("--bind", r.Value());
        } else if (r.Is("--default-list")) {
            o.useDefault = ParseYesNo("--default-list", r.Value());
        } else if (r.Is("--settle-ms")) {
            o.settleNs = int64_t{ParseUnsigned("--settle-ms", r.Value(), 60'000)} * 1'000'000;
        } else if (r.Is("--address-answers")) {
            o.limits.addressAnswers = ParseBudget("--address-answers", r.Value());
        } else if (r.Is("--address-bytes")) {
            o.limits.addressBytes = ParseBudget("--address-bytes", r.Value());
        } else if (r.Is("--network-answers")) {
            o.limits.networkAnswers = ParseBudget("--network-answers", r.Value());
        } else if (r.Is("--network-bytes")) {
            o.limits.networkBytes = ParseBudget("--network-bytes", r.Value());
        } else if (r.Is("--network16-answers")) {
            o.limits.network16Answers = ParseBudget("--network16-answers", r.Value());
        } else if (r.Is("--network16-bytes")) {
            o.limits.network16Bytes = ParseBudget("--network16-bytes", r.Value());
        } else if (r.Is("--lists-per-source")) {
            o.limits.listsPerSource = ParseUnsigned("--lists-per-source", r.Value(), 1000);
            if (o.limits.listsPerSource == 0) {
                throw ToolError("--lists-per-source: expected a number from 1 to 1000");
            }
        } else if (r.Is("--metrics")) {
            o.metrics = ParseIpv4Endpoint("--metrics", r.Value());
        } else if (r.Is("--fleet-slots")) {
            o.fleet.slots = ParseUnsigned("--fleet-slots", r.Value(), 10'000'000);
        } else if (r.Is("--silent-after")) {
            o.fleet.silentSeconds = ParseUnsigned("--silent-after", r.Value(), 0xFFFFFFFFu);
        } else if (r.Is("--drop-after")) {
            o.fleet.dropSeconds = ParseUnsigned("--drop-after", r.Value(), 0xFFFFFFFFu);
        } else if (r.Is("--log")) {
            o.logFile = r.Value();
        } else if (r.Is("--verbose")) {
            if (inFile) {
                o.verbose = ParseYesNo("verbose", r.Value());
            } else {
                r.NoValue();
                o.verbose = true;
            }
        } else if (!inFile && r.Is("--check")) {
            r.NoValue();
            o.check = true;
        } else if (!inFile && r.Is("--as-user")) {
            o.checkAs = r.Value();
        } else if (!inFile && r.Is("--strict")) {
            r.NoValue();
            o.strict = true;
        } else if (!inFile && r.Is("--config")) {
            r.Value();
        } else if (!inFile && r.Is("--help")) {
            r.NoValue();
            o.help = true;
        } else {
            r.Unknown("orvane-reportsvr");
        }
    }
}

std::string ReadConfigFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ToolError("--config: cannot open " + path + ": " + std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<std::string> ConfigFileArgs(const std::string& text, const std::string& where) {
    std::vector<std::string> args;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        auto trim = [](std::string s) {
            const char* space = " \t\r";
            // On a blank string the first erase removes everything; the second then starts at npos
            // + 1, which wraps to 0, and erases nothing. Trimming \r lets files with CRLF line
            // ends read the same.
            s.erase(0, s.find_first_not_of(space));
            s.erase(s.find_last_not_of(space) + 1);
            return s;
        };
        line = trim(line);
        // A '#' counts only at the start of the trimmed line; after a value it is part of the
        // value.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t equals = line.find('=');
        std::string name = trim(line.substr(0, equals));
        // Without '=' the name is the whole line, and the npos test refuses it before equals + 1
        // is used below. Leading dashes are refused because they are added here.
        if (equals == std::string::npos || name.empty() || name[0] == '-' || name == "config" ||
            name == "check" || name == "help") {
            throw ToolError(where + ", line " + std::to_string(number) +
                            ": expected \"name = value\" with the name of an option");
        }
        // Only the first '=' splits the line, so "log = a=b" becomes "--log=a=b".
        args.push_back("--" + name + "=" + trim(line.substr(equals + 1)));
    }
    return args;
}

ServerOptions ParseServerOptions(const std::vector<std::string>& given) {
    ServerOptions o;
    // "--check DIR" is "--check --lists DIR".
    std::vector<std::string> args;
    for (size_t i = 0; i < given.size(); ++i) {
        args.push_back(given[i]);
        if (given[i] == "--check" && i + 1 < given.size() && !given[i + 1].empty() &&
            given[i + 1][0] != '-') {
            args.push_back("--lists");
        }
    }
    // The configuration file first, wherever --config stands, so the command line wins.
    OptionReader r(args);
    std::string config;
    try {
        while (r.Next()) {
            if (r.Is("--config")) {
                config = r.Value();
            } else if (!r.Is("--verbose") && !r.Is("--check") && !r.Is("--help") &&
                       !r.Is("--strict")) {
                r.Value();
            }
        }
    } catch (const ToolError&) {
        // A mistake on the command line, such as an unknown option, is told by the full pass
        // below in its own words, not as a missing value here.
    }
    if (!config.empty()) {
        try {
            Apply(o, ConfigFileArgs(ReadConfigFile(config), config), true);
        } catch (const ToolError& e) {
            std::string what = e.what();
            throw ToolError(what.rfind(config, 0) == 0 ? what : config + ": " + what);
        }
    }
    Apply(o, args, false);
    return o;
}
