#include "state/GlobalVarsStore.h"

#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "foundation/HelperXML.h"
#include "foundation/StreamLoadMgr.h"
#include "state/GlobalData.h"
#include "state/SysVars.h"
#include "state/VarsSave.h"

namespace kmr {

namespace {

class DefaultGlobalVarsStore final : public GlobalVarsStore {
public:
    pugi::xml_document& GetGlobalDoc() override { return GlobalData::GetGlobalData(); }

    bool record_global_variables() override {
        pugi::xml_document& doc = GetGlobalDoc();
        pugi::xml_node globalVarsNode = doc.child("GlobalVars");
        if (!globalVarsNode) globalVarsNode = doc.append_child("GlobalVars");
        while (pugi::xml_node child = globalVarsNode.first_child()) globalVarsNode.remove_child(child);
        if (!CoreHelper::SysVars_Exists()) return true;

        return SaveVarsOfRange(CoreHelper::SysVars().Variables.getCurVal(true).Get(), VNVarRange::GLOBAL,
                               globalVarsNode, "varPair.second.SaveObjToData(globalVarsNode, varPair.first.c_str())",
                               "record_global_variables");
    }

    bool DeleteGlobalInfo() override {
        bool removed = true;
        if (GlobalData::IsLoaded() && CStreamLoadMgr::Exists()) {
            const NFilepath stored = NHelperXML::GetStoredFilepath(NHelperXML::GetGlobalVariablesFilepath());
            CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
            if (loader.FileExists(stored, kLocationWrite)) removed = loader.RemoveFile(stored, kLocationWrite);
        }
        GlobalData::ResetGlobalData();
        return removed;
    }
};

GlobalVarsStore* g_store = nullptr;

} // namespace

GlobalVarsStore& GetGlobalVarsStore() {
    static DefaultGlobalVarsStore defaultStore;
    return g_store ? *g_store : defaultStore;
}

void SetGlobalVarsStore(GlobalVarsStore* store) { g_store = store; }

} // namespace kmr
