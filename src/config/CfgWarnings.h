#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BasePlatform/MbString.h"
#include "config/DNCfg.h"

// The broadcast port as the agent binds and sends to it: the low 16 bits of the setting.
uint16_t BroadcastPortUsed(const CDNCfg& cfg);

// Mistakes in the loaded configuration text that the module takes as written but that seldom
// mean what was meant: lines that end in a line feed alone, no "[OrvaneDetect]" section, a port
// that is out of range or not a number. One sentence each, in the order found; none for an empty
// text.
std::vector<std::string> CfgWarnings(const CDNCfg& cfg,
                                     const CCodePage& page = CCodePage::System());
