/*
 * Joins the program's name, version, commit and build kind into one line.
 */
#include "build/BuildInfo.h"

namespace build {

std::string VersionText(const char* program) {
    return std::string(program) + " " + Version() + " (commit " + Commit() + ", " + Kind() + ")";
}

}  // namespace build
