#pragma once
// What the parser manager answers to the subsystems that may not include it: the command
// layer's ScriptServices, the variable look-up's local table, and the scene's parser hooks.
// CParserMgr installs them when it is made and removes them when it goes.

#include <string>

namespace kmr {

void InstallParserServices();
void RemoveParserServices();

// Whether the named object's current picture is a counted animation that has loops left: what a
// line waiting for an animation's end waits on (endless animations never hold it).
bool IsObjectAnimationRunning(const std::wstring& name);

} // namespace kmr
