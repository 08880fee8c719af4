#include "ServerOptions.h"

#include "OptionReader.h"
#include "OptionValues.h"
#include "ToolError.h"

const char kServerHelp[] =
    R"(usage: orvane-reportsvr [--port N] [--lists DIR] [--bind ADDR] [--verbose]

The report server of Orvane Detect. It answers each update request (command 15: a datagram of
exactly 32 bytes whose head says command 15 and length 32) with one datagram, the effect-menu
list (command 16) for the request's BarId, sent to the request's source address and port. Any
other datagram is ignored at once. Requests are answered whatever stamp they carry: the agent
keeps a list only if its stamp is later than the one it holds.

Options:
  --port N       UDP port to listen on (1 to 65535; default 18811)
  --lists DIR    the folder of lists (default: the current folder)
  --bind ADDR    local IPv4 address to listen on, dotted quad (default 0.0.0.0: all)
  --verbose      one line per datagram on standard error: source, BarId, answered or not
  --help         this text

The folder of lists holds JSON files in the packet form of orvane-tool (see orvane-tool --help;
"cmd" is 16 or left out):
  <BarId>.json   the list for that café, BarId in decimal without leading zeros (1001.json)
  default.json   the list for every BarId without a file of its own
With neither file for a BarId, the request gets no answer. The answer's head length is always
the encoded size ("length" in a file is ignored); an answer has at most 16 entries and 8192
bytes, and a file that would give more is refused.

A look at a file's size and times serves its BarId for a millisecond, so an edit counts for
every request that arrives a millisecond or more after it, without a restart; a file is read
again when those changed or when it changed in the last 2 seconds. Replace a file by renaming a finished one over it. A file that exists but does not load
(half written, not JSON, not a list) is said once on standard error; meanwhile its last good
version is answered, or, when it never loaded, its BarId gets no answer (default.json is not
used in its place).

What the server answers depends only on the request and the folder, so several copies may
serve the same folder. It
stops on SIGINT or SIGTERM with exit status 0. Bad options give one line on standard error and
exit status 2; a socket that cannot be bound gives exit status 1.
)";

ServerOptions ParseServerOptions(const std::vector<std::string>& args) {
    ServerOptions o;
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
        } else if (r.Is("--verbose")) {
            r.NoValue();
            o.verbose = true;
        } else if (r.Is("--help")) {
            r.NoValue();
            o.help = true;
        } else {
            r.Unknown("orvane-reportsvr");
        }
    }
    return o;
}
