#pragma once
// The text area's work before each frame: the backlog's waiting page is laid out, then every
// textbox the frame may draw moves its reveal on and readies its glyphs, so that drawing only
// reads the scene. The core runs it right before it renders. Engine thread only.

namespace kmr {

// Flushes the current backlog page, then runs PrepareFrame on each textbox the draw collects
// under the scene's root, the mouse cursor and the editor's preview object: alive, not left out
// of the frame (a save screenshot's) with a parent, and under the root not kept away by the
// render filter (a textbox not drawn does not reveal).
void PrepareTextForFrame();

} // namespace kmr
