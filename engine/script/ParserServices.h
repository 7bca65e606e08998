#pragma once
// What the parser and command managers answer to the subsystems that may not include them: the
// command layer's ScriptServices (with the variable manager's expansion), the variable look-up's
// local table, the scene's parser hooks and its type-word question, and the parsers' waits.
// The core's start-up registers them (RegisterScriptSeams) and its shut-down removes them; each
// answer looks the manager up when asked and answers as if nothing were installed without one.

#include <string>

namespace kmr {

void RegisterScriptSeams();
void RemoveScriptSeams();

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
