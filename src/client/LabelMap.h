#pragma once

#include <cstdint>
#include <map>

#include "BasePlatform/MbString.h"
#include "protocol/LabelMenu.h"

// Label id (the unit's 32 bits taken as signed) to label name, from the café client's label-menu
// file. Filled once at start-up, before any other thread of the module exists; only read after.
extern std::map<int32_t, CString> g_mapLabelName;

// The decoded label-menu file.
extern CPktQueryLabelMenuAck g_LabelMenuAck;

// Decodes the label-menu file at `path` into g_LabelMenuAck and, only when the whole file
// decodes, adds each unit's id and name to g_mapLabelName; the first name of an id stays.
void LoadLabelMap(const CString& path);
