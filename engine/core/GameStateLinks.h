#pragma once
// What the game state manager's saves need of the layers above it: the tween and collider
// managers' sections, the current textbox's text, the screenshot frame and its read-back, and
// the text line's rollback point. Installed right after the manager is made; the manager takes
// them out again as it goes. Engine thread only.

namespace kmr {

class CGameStateMgr;

void LinkGameStateMgr(CGameStateMgr& manager);

} // namespace kmr
