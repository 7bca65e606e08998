#pragma once
// NCursor: the object that stands for the pointer, one in every Entities record. It follows the
// pointer each frame and either lets the application show the system arrow or draws a picture of
// the novel's choice centred on the pointer, on top of everything. After the pointer has been
// still for the system state's mouseCursorAutoHide_ms it hides, until the pointer moves again.
// It is never destroyed by scripts and never on a save screenshot. Engine thread only.

#include <memory>
#include <optional>
#include <string>

#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CSpriteBuffer;

class sCursor : public NState_Abstract {
public:
    // CNonDestroyable, CRenderable (on camera), CSpriteAnimationCtrl, CTransform, CTweenCtrl and
    // CMask after the node and location.
    sCursor();
};

class NCursor : public StateObj<sCursor> {
public:
    static constexpr wchar_t kName[] = L"vn_mousecursor";

    NCursor();
    ~NCursor() override;

    static std::shared_ptr<NCursor> Create();
    // Null after a failed check.
    static std::shared_ptr<NCursor> CreateFromData(pugi::xml_node obj_node);

    // A picture path as the image commands take it, or "none" for the system arrow. Written at
    // the current line; false when the picture cannot be loaded. The name comes expanded from
    // its command and is not expanded again: a value that holds "{{...}}" names that file.
    bool SetCursorImage(const std::wstring& image);

    void Update() override;
    void Draw() override;
    bool IsScreenshotTarget() override { return false; }

    // False while hidden for stillness.
    bool IsShown() const { return _shown; }

    // The window changed (focus, size, visibility): the host may have reset the pointer's look,
    // so the next draw asks the application again.
    static void ForgetSystemCursor();

private:
    std::shared_ptr<CSpriteBuffer> _sprite_buffer;
    bool _shown = true;
    // Milliseconds since the pointer last moved.
    float _still_ms = 0.0f;
    // What this cursor last asked of the application (true: the arrow); none before its first ask.
    std::optional<bool> _arrow_asked;
};

} // namespace kmr
