#pragma once

#include <string>

// What this build is, for --version and the module's first trace line.
namespace build {

// "1.0.0"
const char* Version();
// The commit the build was configured from: 12 hex digits, "-modified" when the checkout had
// changes, or "unknown" outside a git checkout.
const char* Commit();
// The build type and platform, e.g. "Release, windows-x86".
const char* Kind();

// The answer to --version: "orvane-tool 1.0.0 (commit 3a9fb84c1d2e, RelWithDebInfo, linux-x86_64)".
std::string VersionText(const char* program);

}  // namespace build
