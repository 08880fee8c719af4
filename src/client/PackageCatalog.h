#pragma once

#include "client/BasicInfoMap.h"
#include "client/PackageInfo.h"

// The café client's package catalog, keyed by package id.
using CPackageCatalog = CBasicInfoMap<CPackageInfo, TVarLengthField<CPackageInfo, 0, 0>>;

extern CPackageCatalog g_PackageCatalog;

// Passes every record's id, flag and executable path to the trace.
void DumpPackageCatalog(const CPackageCatalog& catalog);
