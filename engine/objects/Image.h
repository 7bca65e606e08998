#pragma once
// NSprite: the image object, a still image or a frame animation on screen. Scripts make it as a
// "cg" (a picture placed by the author, sized by its frame and anchored at its centre) or a "bg"
// (a background stretched over the screen). All of its data lives in its state record's
// components, above all its CSpriteAnimationCtrl; the object adds creation from an image path or
// animation name, the background's screen fit, and the sprite buffer it draws with, which it
// keeps outside its versions (never saved, kept through rollback). Engine thread only.

#include <memory>
#include <string>

#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CSpriteBuffer;

// The components every picture record starts with, after the node and location every record
// has: CRenderable, CSpriteAnimationCtrl, CTransform, CColour, CPlayable (playing), CTweenCtrl
// and CMask, in that order, which is their update and save order. The image, flowing-image,
// nine-slice and mask records build on it.
void AddPictureComponents(NState_Abstract& record);

class sSprite : public NState_Abstract {
public:
    // The picture components, then CShaderCtrl.
    sSprite();
};

class NSprite : public StateObj<sSprite> {
public:
    NSprite(NType type, std::wstring name);
    ~NSprite() override;

    // `source`: an image under "Images/" or an animation name, optionally in one pair of double
    // quotes. Null when it cannot be loaded (the loader has logged why).
    static std::shared_ptr<NObj> Create(NType type, std::wstring name, const std::wstring& source);
    // As Create for a source its command has expanded already: an image name is not expanded
    // again, so a value that holds "{{...}}" names that file.
    static std::shared_ptr<NObj> CreateFromExpanded(NType type, std::wstring name, const std::wstring& source);
    // Types 5 "cg" and 6 "bg" from their saved "obj" element (no "properties": everything is in
    // the components); a background is fitted to the screen again. Null after a failed check.
    static std::shared_ptr<NSprite> CreateFromData(pugi::xml_node obj_node);
    // A background whose frame is not the screen's size is stretched over the screen.
    void FitToScreen();

    void Update() override;
    void Draw() override;

    // Null until the first draw.
    const std::shared_ptr<CSpriteBuffer>& GetSpriteBuffer() const { return _sprite_buffer; }

private:
    std::shared_ptr<CSpriteBuffer> _sprite_buffer;
};

} // namespace kmr
