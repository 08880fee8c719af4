// A stand-in for the café client "Lumora.exe" in tests and the demo. Every start appends one line
// to the file named by ORVANE_STANDIN_RECORD (else "launches.log" beside the program): the
// arguments it got, separated by tabs. Started without arguments it is the running client and
// waits until it is ended; started with arguments (a launch by the module) it records and exits.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    std::string record;
    if (const char* path = std::getenv("ORVANE_STANDIN_RECORD")) {
        record = path;
    } else {
        std::string self = argv[0];
        size_t slash = self.rfind('/');
        record = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) +
                 "/launches.log";
    }
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += '\t';
        }
        line += argv[i];
    }
    if (FILE* out = std::fopen(record.c_str(), "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
    if (argc == 1) {
        for (;;) {
            pause();
        }
    }
    return 0;
}
