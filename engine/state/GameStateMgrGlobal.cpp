// The global-variable document of the game-state manager: loaded when first asked for, written
// on close, by the clear command and after a file save.

#include <functional>
#include <memory>

#include <pugixml.hpp>

#include "foundation/HelperXML.h"
#include "foundation/SaveWrites.h"
#include "foundation/StreamLoadMgr.h"
#include "runtime/CoreHelper.h"
#include "state/GameStateMgr.h"
#include "state/ScriptVars.h"
#include "state/VarsSave.h"

namespace kmr {

pugi::xml_document& CGameStateMgr::GetGlobalDoc() {
    if (!_globalDoc) {
        _globalDoc = std::make_shared<pugi::xml_document>();
        // A first run has no file yet; the document then starts empty.
        NHelperXML::LoadFileFromWriteDirectory(*_globalDoc, NHelperXML::GetGlobalVariablesFilepath());
    }
    _globalDocTouched = true;
    return *_globalDoc;
}

bool CGameStateMgr::record_global_variables() {
    // Without a system state there is nothing to record; emptying "GlobalVars" then would write
    // a file that has lost every global variable.
    if (!CoreHelper::SysVars_Exists()) return true;
    pugi::xml_document& doc = GetGlobalDoc();
    pugi::xml_node globalVarsNode = doc.child("GlobalVars");
    if (!globalVarsNode) globalVarsNode = doc.append_child("GlobalVars");
    while (pugi::xml_node child = globalVarsNode.first_child()) globalVarsNode.remove_child(child);
    return SaveVarsOfRange(CoreHelper::ScriptVars().Variables.getCurVal(true).Get(), VNVarRange::GLOBAL, globalVarsNode,
                           "varPair.second.SaveObjToData(globalVarsNode, varPair.first.c_str())",
                           "record_global_variables");
}

std::function<bool()> CGameStateMgr::GlobalVariablesWrite(bool force) {
    if (!_globalDoc) return {};
    if (!force && !_globalDocTouched) return {};
    // The file holds what the variables are now, not what the last saveGlobalVars recorded.
    record_global_variables();
    // A copy: the document goes on changing on the engine thread while the write waits.
    auto copy = std::make_shared<pugi::xml_document>();
    copy->reset(*_globalDoc);
    return [copy] { return NHelperXML::SaveFile(*copy, NHelperXML::GetGlobalVariablesFilepath()); };
}

bool CGameStateMgr::SaveGlobalVariables(bool force) {
    std::function<bool()> write = GlobalVariablesWrite(force);
    if (!write) return true;
    // After the queued saves, whose copies are older: the newest document is the one stored.
    WaitForSaveWrites();
    return write();
}

bool CGameStateMgr::DeleteGlobalInfo() {
    bool removed = true;
    // A queued save would otherwise bring the file back after it was removed.
    WaitForSaveWrites();
    if (_globalDoc && CStreamLoadMgr::Exists()) {
        const NFilepath stored = NHelperXML::GetStoredFilepath(NHelperXML::GetGlobalVariablesFilepath());
        CStreamLoadMgr& loader = CStreamLoadMgr::GetInstance();
        // No file yet is nothing to remove, not a failure.
        if (loader.FileExists(stored, kLocationWrite)) removed = loader.RemoveFile(stored, kLocationWrite);
    }
    _globalDoc.reset();
    _globalDocTouched = false;
    return removed;
}

} // namespace kmr
