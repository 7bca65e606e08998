#pragma once
// The built-in script functions that read sounds (kmMediaOffset: how far a sound object has
// played). The variable manager registers the name with a placeholder; the core puts the body in
// place once it has made the manager, beside the object functions. Engine thread only.

namespace kmr {

class CVarParserMgr;

// Replaces the manager's placeholders of the sound functions with their bodies.
void RegisterMediaScriptFunctions(CVarParserMgr& mgr);

} // namespace kmr
