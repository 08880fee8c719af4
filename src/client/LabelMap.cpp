/*
 * Reads the label-menu payload, decodes it into a global packet and copies its ids and names into
 * a global map; a payload that cannot be read leaves both globals untouched.
 */
#include "client/LabelMap.h"
#include "BasePlatform/ModuleGlobal.h"

#include "BasePlatform/Trace.h"
#include "client/DataFile.h"

ORVANE_MODULE_GLOBAL std::map<int32_t, CString> g_mapLabelName;
ORVANE_MODULE_GLOBAL CPktQueryLabelMenuAck g_LabelMenuAck;

void LoadLabelMap(const CString& path) {
    CDataFilePayload payload;
    if (payload.Load(path) != CDataFilePayload::Status::kOk) {
        ORVANE_TRACE("cannot read %s", path.c_str());
        return;
    }
    CReadPktStreamData stream(payload.Data(), payload.Size());
    if (g_LabelMenuAck.Decode(stream) != 0) {
        ORVANE_TRACE("cannot decode %s", path.c_str());
        return;
    }
    for (uint32_t i = 0; i < g_LabelMenuAck.m_arrUnit.GetCount(); ++i) {
        const CLabelMenuUnit& unit = g_LabelMenuAck.m_arrUnit[i];
        // An id of 0x80000000 or above becomes a negative key, 0xFFFFFFFF being stored as -1, so a
        // lookup must cast the same way.
        auto id = static_cast<int32_t>(unit.m_dwLabelId);
        CString name = unit.m_strLabelName.Text();
        g_mapLabelName.emplace(id, name);
        ORVANE_TRACE("label %d %s", id, name.c_str());
    }
}
