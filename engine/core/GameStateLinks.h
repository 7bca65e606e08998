#pragma once
// What the game state manager's saves and restores need of the layers above it: the tween and
// collider managers' sections, the current textbox's text, the screenshot frame and its
// read-back, the text line's rollback point, and the restore's steps above the state (settings,
// object tree, tweens, collision checks, walk area, system objects) with what follows its
// commit. Installed right after the manager is made; the manager takes them out again as it
// goes. Engine thread only.

namespace kmr {

class CGameStateMgr;

void LinkGameStateMgr(CGameStateMgr& manager);

} // namespace kmr
