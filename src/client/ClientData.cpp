/*
 * Turns the client's executable path into a folder, records the major version, then loads the
 * catalog and labels from below that folder.
 */
#include "client/ClientData.h"

#include "BasePlatform/Trace.h"
#include "client/ClientDiscovery.h"
#include "client/LabelMap.h"
#include "client/PackageCatalog.h"
#include "os/Path.h"

bool LoadClientData(IProcessSource& processes) {
    return LoadClientData(FindProcessExePath(kClientExeName, processes));
}

bool LoadClientData(const CString& clientExePath) {
    CString folder = FolderOf(clientExePath);
    if (folder.empty()) {
        ORVANE_TRACE("client not found");
        return false;
    }
    DetermineClientVersionOf(clientExePath);
    CString catalogPath = folder + os::NativePath("\\data\\PkgMenuList.dat");
    CString labelPath = folder + os::NativePath("\\label\\LabelMenu");
    if (!g_PackageCatalog.LoadFromFile(catalogPath)) {
        return false;
    }
    // Reached only once the catalog has loaded, so a failed load leaves the earlier labels in
    // place.
    g_mapLabelName.clear();
    DumpPackageCatalog(g_PackageCatalog);
    LoadLabelMap(labelPath);
    return true;
}
