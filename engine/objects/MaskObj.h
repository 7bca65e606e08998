#pragma once
// NMask: an invisible picture that cuts other objects. Objects whose CMask names it are drawn
// with their alpha scaled by the mask picture's alpha at the same screen point (or by one minus
// it, inverse). The mask may carry an overlay, a visible picture drawn at the mask's place every
// frame. Its picture component holds the mask picture at rest and the overlay only while the
// overlay is drawn, so masked objects drawn later always see the mask. Engine thread only.

#include <memory>
#include <string>

#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CSpriteBuffer;

class sMask : public NState_Abstract {
public:
    // The picture components (AddPictureComponents) and nothing more.
    sMask();
};

class NMask : public StateObj<sMask> {
public:
    explicit NMask(std::wstring name);
    ~NMask() override;

    // Pictures under "Images/" or animation names, as their command expanded them (not expanded
    // again, so a saved name shows the same file); the overlay may be empty. Null, after
    // "could not load from: '{}'", when either cannot be loaded.
    static std::shared_ptr<NMask> Create(std::wstring name, const std::wstring& mask_filepath_or_anim_name,
                                         const std::wstring& mask_overlay_filepath_or_anim_name);
    static std::shared_ptr<NMask> CreateFromData(pugi::xml_node obj_node);

    void Update() override;
    // Draws the mask picture only in the editor's mask view (in front of everything: at the
    // camera's z - 1), then the overlay when there is one.
    void Draw() override;
    void SaveToData(pugi::xml_node obj) override;

    const std::wstring& GetMaskName() const { return _mask_filepath_or_anim_name; }
    const std::wstring& GetOverlayName() const { return _mask_overlay_filepath_or_anim_name; }

private:
    std::shared_ptr<CSpriteBuffer> _sprite_buffer;
    std::wstring _mask_filepath_or_anim_name;
    std::wstring _mask_overlay_filepath_or_anim_name;
};

} // namespace kmr
