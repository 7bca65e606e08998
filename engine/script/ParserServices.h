#pragma once
// What the parser manager answers to the subsystems that may not include it: the command
// layer's ScriptServices, the variable look-up's local table, and the scene's parser hooks.
// CParserMgr installs them when it is made and removes them when it goes.

namespace kmr {

void InstallParserServices();
void RemoveParserServices();

} // namespace kmr
