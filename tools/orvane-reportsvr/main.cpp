// orvane-reportsvr: the report server; answers agents' update requests with the effect-menu list
// for their café from a folder of JSON files.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ListFolder.h"
#include "ReportServer.h"
#include "ServerOptions.h"
#include "StopSignal.h"
#include "ToolError.h"
#include "UdpSocket.h"

namespace {

void Log(const std::string& line) {
    std::fprintf(stderr, "orvane-reportsvr: %s\n", line.c_str());
}

int Serve(const ServerOptions& options) {
    StopSignal stop;
    ListFolder lists(options.lists, Log);
    lists.LoadAll();
    UdpSocket socket(options.local, false);
    Log("serving the lists of " + options.lists + " on " + EndpointText(options.local));
    ReportServer(socket, lists, options.verbose, Log).Run(stop.Fd());
    Log("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        ServerOptions options = ParseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(kServerHelp, stdout);
            return 0;
        }
        return Serve(options);
    } catch (const ToolError& e) {
        Log(e.what());
        return e.ExitStatus();
    } catch (const std::exception& e) {
        Log(e.what());
        return 1;
    }
}
