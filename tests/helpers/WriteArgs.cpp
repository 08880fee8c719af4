// A program for the launch tests: writes its arguments after the first, one per line, to the
// file that the first one names. The file appears whole: it is written under another name and
// then renamed.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    std::string path = argv[1];
    std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary);
        for (int i = 2; i < argc; ++i) {
            out << argv[i] << '\n';
        }
        if (!out) {
            return 1;
        }
    }
    return std::rename(part.c_str(), path.c_str()) == 0 ? 0 : 1;
}
