#pragma once

#include "BasePlatform/MbString.h"
#include "client/ProcessSource.h"

// The start-up load of the café client's data: its folder and major version, the package
// catalog, then the label map. True exactly when the folder was found and the catalog loaded;
// the label file never changes the result.
bool LoadClientData(IProcessSource& processes = SystemProcessSource());

// The same load for the client whose executable was found at `clientExePath` (empty: none was).
bool LoadClientData(const CString& clientExePath);
