#pragma once
// The built-in script functions that read the scene: whether objects exist and their names,
// sort points, rotations, running move and speed tweens, transformed points and vectors, texture
// sizes, texts, animation and state-loop states, and a name no object bears yet.
//
// The variable manager sits below the scene and registers these names with placeholders; the
// core puts the bodies in place once it has made the manager. None of them changes an object.
// Engine thread only.

namespace kmr {

class CVarParserMgr;

// Replaces the manager's placeholders of the object functions with their bodies.
void RegisterObjectScriptFunctions(CVarParserMgr& mgr);

} // namespace kmr
