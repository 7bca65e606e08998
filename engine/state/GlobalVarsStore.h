#pragma once
// Where the global variables live between runs: the global-variable document ("global0.xml" in
// "SaveData/") with its "GlobalVars" element. The game-state manager (GameStateMgr.h) owns that
// document and installs itself here while it lives; without it the default store keeps a copy
// read from the file that nothing writes back. Tests install a fake.
//
// Engine thread only.

namespace pugi {
class xml_document;
}

namespace kmr {

class GlobalVarsStore {
public:
    virtual ~GlobalVarsStore() = default;

    // The document, loaded on first use (empty when there is no file).
    virtual pugi::xml_document& GetGlobalDoc() = 0;
    // Rewrites "GlobalVars" from the GLOBAL variables of the current system state. A variable
    // that cannot be written is left out after a failed check, the others are written, and the
    // result is false.
    virtual bool record_global_variables() = 0;
    // Removes the global-variable file and drops the document, so nothing writes it back.
    virtual bool DeleteGlobalInfo() = 0;
};

// The installed store; the default one while none is installed.
GlobalVarsStore& GetGlobalVarsStore();
// Installs a store (not owned); null puts the default back.
void SetGlobalVarsStore(GlobalVarsStore* store);

} // namespace kmr
