#pragma once

#include <string>

namespace os {

// Takes the logon session's single-instance name: false when it is already taken, by another
// process or by an earlier load in this one. Once taken, the name stays taken until the process
// ends, even after the module is unloaded.
bool TakeSingleInstance(const std::string& name);
// Gives the name taken back, so that the next load in this process is accepted: for the unload
// stress test only (a test setting), never done in production.
void ReleaseSingleInstance();

}  // namespace os
