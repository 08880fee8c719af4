/*
 * Holds the one global catalog and traces it; with tracing off the dump returns before visiting a
 * single record.
 */
#include "client/PackageCatalog.h"
#include "BasePlatform/ModuleGlobal.h"

ORVANE_MODULE_GLOBAL CPackageCatalog g_PackageCatalog;

void DumpPackageCatalog(const CPackageCatalog& catalog) {
    if (!CTrace::IsOn()) {
        return;
    }
    catalog.ForEach([](const CPackageInfo& info) {
        ORVANE_TRACE("package %u flag %u exe %s", info.m_dwId, info.m_byFlag, info.m_szExePath);
    });
}
