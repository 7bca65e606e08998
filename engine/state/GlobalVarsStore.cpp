#include "state/GlobalVarsStore.h"

#include <memory>

#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "foundation/HelperXML.h"
#include "foundation/StreamLoadMgr.h"
#include "state/ScriptVars.h"
#include "state/VarsSave.h"

namespace kmr {

namespace {

// Serves tools and tests that run without the game-state manager: the document is read from
// the file on first use and kept in memory; nothing writes it back, since only the manager
// decides when the file is written.
class DefaultGlobalVarsStore final : public GlobalVarsStore {
public:
    pugi::xml_document& GetGlobalDoc() override {
        if (!_doc) {
            _doc = std::make_unique<pugi::xml_document>();
            NHelperXML::LoadFileFromWriteDirectory(*_doc, NHelperXML::GetGlobalVariablesFilepath());
        }
        return *_doc;
    }

    bool record_global_variables() override {
        if (!CoreHelper::SysVars_Exists()) return true;
        pugi::xml_document& doc = GetGlobalDoc();
        pugi::xml_node globalVarsNode = doc.child("GlobalVars");
        if (!globalVarsNode) globalVarsNode = doc.append_child("GlobalVars");
        while (pugi::xml_node child = globalVarsNode.first_child()) globalVarsNode.remove_child(child);
        return SaveVarsOfRange(CoreHelper::ScriptVars().Variables.getCurVal(true).Get(), VNVarRange::GLOBAL,
                               globalVarsNode, "varPair.second.SaveObjToData(globalVarsNode, varPair.first.c_str())",
                               "record_global_variables");
    }

    bool DeleteGlobalInfo() override {
        bool removed = true;
        if (_doc && CStreamLoadMgr::Exists()) {
            const NFilepath stored = NHelperXML::GetStoredFilepath(NHelperXML::GetGlobalVariablesFilepath());
            CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
            if (loader.FileExists(stored, kLocationWrite)) removed = loader.RemoveFile(stored, kLocationWrite);
        }
        _doc.reset();
        return removed;
    }

private:
    std::unique_ptr<pugi::xml_document> _doc;
};

GlobalVarsStore* g_store = nullptr;

} // namespace

GlobalVarsStore& GetGlobalVarsStore() {
    // Never destroyed: a store still reached during static destruction must be alive.
    static DefaultGlobalVarsStore* const defaultStore = new DefaultGlobalVarsStore;
    return g_store ? *g_store : *defaultStore;
}

void SetGlobalVarsStore(GlobalVarsStore* store) { g_store = store; }

} // namespace kmr
