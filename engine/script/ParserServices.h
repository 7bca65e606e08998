#pragma once
// What the parser manager answers to the subsystems that may not include it: the command
// layer's ScriptServices, the variable look-up's local table, and the scene's parser hooks.
// CParserMgr installs them when it is made and removes them when it goes.

#include <string>

namespace kmr {

void InstallParserServices();
void RemoveParserServices();

class NObj;

// Whether the named object's current picture is a counted animation that has loops left: what a
// line waiting for an animation's end waits on (endless animations never hold it).
bool IsObjectAnimationRunning(const std::wstring& name);

// The picture lives above the parser (render/): the core's start-up installs the question
// IsObjectAnimationRunning asks of the object it found. Without one no object animates.
using AnimationRunningQuery = bool (*)(NObj& obj);
// Null removes it.
void SetAnimationRunningQuery(AnimationRunningQuery query);

} // namespace kmr
