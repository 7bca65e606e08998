#pragma once
// NTrackbar: a slider bound to a number. The player drags its one image, the trackball, along a
// straight horizontal or vertical track; the ball's place and the bound value follow each other
// both ways. Each frame the ball is placed from the value; while the ball is held the pointer is
// turned back into a value and written. Bound to "vn_backlog_pos" it reads and sets the
// backlog's scroll position instead of a variable, which makes it a backlog scroll bar.
//
// The trackbar draws nothing of its own. The ball is an image outside the scene tree that the
// trackbar updates and draws itself; its clickable's hit area is the ball, so the player grabs the
// ball, not the track. Engine thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Vector2.h"
#include "scene/StateObj.h"
#include "state/UIBasicRes.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class NSprite;

class sTrackbar : public NState_Abstract {
public:
    // CRenderable, CTransform, CColour, CClickable, CPlayable (playing) and CTweenCtrl after the
    // node and location.
    sTrackbar();

    // The first five are used: the three pictures and two sounds of the ball.
    UIBasicRes resources;
    // The track's two ends along its axis in pointer coordinates: x the start, y the end.
    CoreMath::Vector2<int> position_range{-1, -1};
    bool is_horizontal = true;
    // A variable's name, or "vn_backlog_pos".
    std::wstring trackVarName;
    // The values at the start (x) and at the end (y) of the track; x > y runs backwards.
    CoreMath::Vector2<int> trackVarRange{0, 0};
    // The ball is hit only over its pixels whose alpha is above 0.
    bool ignore_transparent_pixels = false;
};

class NTrackbar : public StateObj<sTrackbar> {
public:
    // The saved scroll bar of the backlog: the backlog makes it again, so it is never saved.
    static constexpr wchar_t kBacklogScrollBarName[] = L"~vn_backlog_scrollbarBall";

    explicit NTrackbar(std::wstring name);
    ~NTrackbar() override;

    // A trackbar at (x, y, z) whose track starts there and runs `length` pixels along its axis.
    // Null when the variable is no number or the untouched picture cannot be loaded.
    static std::shared_ptr<NTrackbar> Create(std::wstring name, std::int32_t x, std::int32_t y, std::int32_t z,
                                             bool is_horizontal, std::int32_t length, const std::wstring& var_name,
                                             std::int32_t range_start_value, std::int32_t range_end_value,
                                             const UIBasicRes& resources, std::int32_t camera_relationship);
    // Null after a failed check, or when Init refuses the loaded settings.
    static std::shared_ptr<NTrackbar> CreateFromData(pugi::xml_node obj_node);

    // Written into a version at the current line.
    void SetIgnoreTransparentPixels(bool ignore);
    // Builds the ball and wires the clickable; false when the variable is no number or the
    // untouched picture cannot be loaded.
    bool Init();
    // Whether the bound variable exists and holds a number; logs why not.
    bool CheckTrackVar();
    // The ball's picture for a clickable state (0 to 4), and its sound posted.
    bool UpdateClickableState(std::uint8_t state);
    // Places the ball from the bound value; false when the variable is gone or no number.
    bool UpdateTrackballVal();
    // Writes the value under the pointer to the binding.
    void setTrackballVal();
    // The clickable's hit test.
    bool IsPointerOnTrackball();

    void Update() override;
    void Draw() override;
    bool IsSaveTarget() override;
    void SaveToData(pugi::xml_node obj) override;

    // Null before Init.
    const std::shared_ptr<NSprite>& GetTrackball() const { return _trackball; }

private:
    std::shared_ptr<NSprite> _trackball;
};

} // namespace kmr
