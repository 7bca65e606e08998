#pragma once
// NTextbox: the scene object that shows a text: the dialogue window (type "textbox"), a free
// text (type "text"), a backlog entry, a ruby reading or a button's text. Everything that rolls
// back lives in its line-tracked sTextbox versions; the text flow and drawing of the glyphs
// build on that state. Engine thread only.

#include <cstdint>
#include <string>

#include "scene/StateObj.h"
#include "text/TextboxState.h"

namespace kmr {

class NTextbox : public StateObj<sTextbox> {
public:
    // Records the first state version at the current line with the layout size.
    NTextbox(NType type, std::wstring name, std::int32_t width, std::int32_t height);
    ~NTextbox() override;

    // Drops later versions and updates the current state's components.
    void Update() override;

    // Records the alignment at the current line, aligns the laid-out lines and puts the first
    // wait icon after the end of the text (position type 0) or at its offset (type 1).
    void SetTextAlignment(std::int32_t alignment);
};

} // namespace kmr
