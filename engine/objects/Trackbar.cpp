/*
 * Ties a draggable ball to a script variable, in both directions. A drag writes only the variable,
 * through setTrackballVal; the ball is moved by UpdateTrackballVal, which reads the variable in
 * every Update, so a script's change and a drag take the same path. Init must have run before the
 * bar is used: it makes the ball, loads its picture, connects the click callbacks and places the
 * ball. One reserved variable name ties the bar to the backlog's scroll position instead.
 */
#include "objects/Trackbar.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/CoreHelper.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "input/Clickable.h"
#include "input/InputMgr.h"
#include "objects/Button.h"
#include "objects/Image.h"
#include "text/BacklogLink.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "scene/Colour.h"
#include "scene/Location.h"
#include "scene/Node.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "state/Entities.h"
#include "vars/Token.h"
#include "vars/VarParserMgr.h"

namespace kmr {

namespace {

// A bar bound to this name reads and writes the backlog's scroll fraction instead of the variable.
// CheckTrackVar makes no exception for it, so Init still needs a number variable of this name.
constexpr wchar_t kBacklogPositionName[] = L"vn_backlog_pos";

bool IsBacklogBinding(const std::wstring& name) { return name == kBacklogPositionName; }

// The bound variable's own value token, or null when there is no variable manager.
Calc::TokenPtr LookUpVariable(const std::wstring& name, bool for_write) {
    // Readers pass false for for_write. Only setTrackballVal passes true, because it changes the
    // number inside the token.
    if (!CVarParserMgr::Exists()) return nullptr;
    return CVarParserMgr::GetInstance().getVariableValue(name, for_write);
}

NObj* Backlog() {
    if (!CoreHelper::Core_Exists()) return nullptr;
    return CoreHelper::Entities().pBacklog.get();
}

CoreMath::Vector2<float> PointerPosition() {
    // Without an input manager the pointer counts as being at the origin.
    return CInputMgr::Exists() ? CInputMgr::GetInstance().GetMousePosition() : CoreMath::Vector2<float>{0.0f, 0.0f};
}

std::optional<TextureInfo> BallFrame(NSprite& ball) {
    return ball.GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo_Optional();
}


void WriteVector(pugi::xml_node parent, const char* name, const CoreMath::Vector2<int>& value) {
    pugi::xml_node node = parent.append_child(name);
    node.append_attribute("x") = value.x();
    node.append_attribute("y") = value.y();
}

// False after the refusal (during a restore) when a part is no whole number; a missing element
// reads as (0, 0).
bool ReadVector(pugi::xml_node parent, const char* name, CoreMath::Vector2<int>& value) {
    value = {0, 0};
    if (const pugi::xml_node node = parent.child(name)) value.LoadFromData(node);
    return !SavedReadFailed();
}

} // namespace

sTrackbar::sTrackbar() {
    AddComponent<CRenderable>();
    AddComponent<CTransform>();
    AddComponent<CColour>();
    AddComponent<CClickable>();
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CTweenCtrl>();
}

NTrackbar::NTrackbar(std::wstring name) : StateObj<sTrackbar>(NType::trackbar, std::move(name)) {}

// The ball names this trackbar as its parent, so it is released in the destructor body, while the
// trackbar's own members are still there.
NTrackbar::~NTrackbar() { _trackball.reset(); }

std::shared_ptr<NTrackbar> NTrackbar::Create(std::wstring name, std::int32_t x, std::int32_t y, std::int32_t z,
                                             bool is_horizontal, std::int32_t length, const std::wstring& var_name,
                                             std::int32_t range_start_value, std::int32_t range_end_value,
                                             const UIBasicRes& resources, std::int32_t camera_relationship) {
    auto trackbar = kmr::MakePooled<NTrackbar>(std::move(name));
    sTrackbar& state = trackbar->GetState(NStateGetMethod::CURRENT);
    CTransform& transform = *state.GetComponent<CTransform>();
    transform.SetPositionXY({static_cast<float>(x), static_cast<float>(y)});
    transform.SetZ(static_cast<float>(z));
    state.GetComponent<CRenderable>()->_camera_relationship = camera_relationship;
    state.is_horizontal = is_horizontal;
    state.trackVarName = var_name;
    // The ends keep the order they were given in, and a first end above the second means a
    // reversed bar. Both conversion methods sort them for the arithmetic and then turn the
    // fraction round.
    state.trackVarRange = {range_start_value, range_end_value};
    const std::int32_t start = is_horizontal ? x : y;
    // Holds pointer coordinates along the bar's own axis: a horizontal bar at x 100 with length
    // 300 gets {100, 400}, and a vertical one starts from y in the same way.
    state.position_range = {start, start + length};
    state.resources = resources;
    // Has to come last, since Init reads the variable name, ranges, pictures and camera
    // relationship set above.
    if (!trackbar->Init()) return nullptr;
    return trackbar;
}

std::shared_ptr<NTrackbar> NTrackbar::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    const pugi::xml_node properties = obj_node.child("properties");
    // The values first: a refused one stops the load before any picture is opened.
    CoreMath::Vector2<int> position_range;
    CoreMath::Vector2<int> track_range;
    bool horizontal = false;
    bool ignore_transparent = false;
    if (!ReadVector(properties, "position_range", position_range) ||
        !ReadVector(properties, "trackVarRange", track_range) ||
        !ReadSavedBool(properties, "is_horizontal", horizontal) ||
        !ReadSavedBool(properties, "ignore_transparent_pixels", ignore_transparent)) {
        return nullptr;
    }
    auto trackbar = kmr::MakePooled<NTrackbar>(NHelper::Utf8ToWString(obj_node.attribute("name").as_string()));
    // Has to come before Init, which copies the camera relationship and the screen space name out
    // of the record into the ball and the clickable.
    if (!InitSavedObj(trackbar.get(), obj_node)) return nullptr;

    const std::optional<UIBasicRes> resources = UIBasicRes::LoadFromXml(properties);
    if (!resources) {
        ReportFailedCheck("resources", __FILE__, __LINE__, "CreateFromData", std::string());
        return nullptr;
    }
    // An empty result means every name is accepted. The test stands before Init because Init is
    // where the first picture is opened.
    if (const std::wstring refused = UIBasicRes::RefusedSavedName(*resources); !refused.empty()) {
        KMR_LOG_ERROR(L"saved track bar '{}' refused: {}", trackbar->GetName(), refused);
        return nullptr;
    }
    sTrackbar& state = trackbar->GetState(NStateGetMethod::CURRENT);
    state.resources = *resources;
    state.position_range = position_range;
    // Saves without the attribute were vertical.
    state.is_horizontal = horizontal;
    state.trackVarName = NHelper::Utf8ToWString(properties.attribute("trackVarName").as_string());
    state.trackVarRange = track_range;
    state.ignore_transparent_pixels = ignore_transparent;
    if (!trackbar->Init()) return nullptr;
    return trackbar;
}

void NTrackbar::SetIgnoreTransparentPixels(bool ignore) {
    GetState(NStateGetMethod::PUSH).ignore_transparent_pixels = ignore;
}

// The order matters. The variable is checked before a ball exists, the ball must exist before
// UpdateClickableState can give it a picture, and the picture must be loaded before its size can
// centre the ball. Placing it by value comes last, as that needs the size too. False at any step
// makes the factories return null.
bool NTrackbar::Init() {
    if (!CheckTrackVar()) return false;
    _trackball = kmr::MakePooled<NSprite>(NType::cg, L"");
    if (!UpdateClickableState(0)) return false;

    sTrackbar& state = GetState(NStateGetMethod::CURRENT);
    sSprite& ball = _trackball->GetState(NStateGetMethod::CURRENT);
    const CoreMath::Vector2<int> size = ball.GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo().size;
    const auto w = static_cast<float>(size.x());
    const auto h = static_cast<float>(size.y());
    CTransform& ball_transform = *ball.GetComponent<CTransform>();
    // Puts the ball's centre on the bar's origin: a 40 by 20 picture starts at (-20, -10).
    // UpdateTrackballVal later changes only the coordinate along the track, so the other one keeps
    // the value set here.
    ball_transform.SetPositionXY({-w / 2.0f, -h / 2.0f});
    ball_transform.SetSizeCentred({w, h});
    ball_transform.SetZ(0.0f);
    ball.GetComponent<CRenderable>()->_camera_relationship = state.GetComponent<CRenderable>()->_camera_relationship;
    // The ball hangs from the trackbar for its transform but is never among its children, so
    // nothing but the trackbar walks, saves or destroys it.
    ball.GetComponent<CNode>()->SetParent(this);

    CClickable& click = *state.GetComponent<CClickable>();
    // The callbacks travel with every copy of the clickable, so they hold the trackbar itself.
    NTrackbar* self = this;
    click.SetIsTouching([self] { return self->IsPointerOnTrackball(); });
    // A drag goes on when the pointer leaves the ball, which is why setTrackballVal has to clamp
    // pointer positions beyond the ends of the track.
    click.SetKeepPressedOutside(true);
    click.SetOnUntouched([self] { self->UpdateClickableState(0); });
    click.SetOnTouched([self] { self->UpdateClickableState(1); });
    // The press itself already writes a value, so the variable can change before the pointer has
    // moved: it takes the value under the pointer, not the one under the ball's centre.
    click.SetOnClickStart([self] {
        self->setTrackballVal();
        self->UpdateClickableState(2);
    });
    click.SetOnClicking([self] {
        self->setTrackballVal();
        self->UpdateClickableState(3);
    });
    // Release changes only the picture; the variable keeps the value written by the last press or
    // drag callback.
    click.SetOnClickedUp([self] { self->UpdateClickableState(4); });
    click.screenspace_name = state.GetComponent<CLocation>()->screenspace_name;
    // Places the ball at the variable's present value before the first frame. Without this it
    // would stay at the start of the track until the first Update.
    return UpdateTrackballVal();
}

bool NTrackbar::CheckTrackVar() {
    const std::wstring& name = GetState(NStateGetMethod::CURRENT).trackVarName;
    const Calc::TokenPtr value = LookUpVariable(name, false);
    if (value && value->IsNumber()) return true;
    // An UNDEFINED token is reported like a missing variable, and any other token that is not a
    // number gets the second message.
    const bool missing = !value || value->type == Calc::TokenType::UNDEFINED;
    KMR_LOG_ERROR(L"(ExecuteTrackbar) var:'{}' {}!", name, missing ? L"doesn't exist" : L"is not a number");
    return false;
}

// The numbers come from the callbacks set in Init: 0 untouched, 1 touched, 2 press, 3 held, 4
// released. Each selects a picture, and some also a sound.
bool NTrackbar::UpdateClickableState(std::uint8_t clickable_state) {
    const sTrackbar& state = GetState(NStateGetMethod::CURRENT);
    const UIBasicRes& res = state.resources;
    const std::wstring* image = nullptr;
    const std::wstring* sound = nullptr;
    switch (clickable_state) {
    case 0:
        image = &res.image_untouched;
        break;
    case 1: {
        image = &res.image_touched;
        // Only a touch from untouched sounds: coming back from a release is silent.
        const CClickable* click = state.PeekComponent<CClickable>();
        if (click && click->state_prev == TouchState::untouched) sound = &res.sound_touched;
        break;
    }
    case 2:
        image = &res.image_clicked;
        sound = &res.sound_clicked;
        break;
    // Held and released show the pressed picture but set no sound, so the click sound belongs to
    // the press alone and does not repeat during a drag.
    case 3:
    case 4:
        image = &res.image_clicked;
        break;
    default:
        ReportFailedCheck("false", __FILE__, __LINE__, "UpdateClickableState", std::string());
        return false;
    }
    if (!_trackball) return false;
    CSpriteAnimationCtrl& picture =
        *_trackball->GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>();
    // When the picture cannot be loaded the method ends here, before the sound is posted.
    if (!picture.loadExpandedTextureFromFile(*image)) return false;
    if (sound && !sound->empty()) {
        const std::wstring& name = GetName();
        // Touch and click sounds share one sound name made from the bar's name: a bar called
        // volume uses vn_volume_sound.
        PostObjectSound(name, L"vn_" + name + L"_sound", *sound);
    }
    return true;
}

// Turns the value into a ball position. With range 0 to 100, value 25, a track of 300 and a ball
// 40 wide, h is 0.25 and the ball starts at 300 * 0.25 - 20 = 55.
bool NTrackbar::UpdateTrackballVal() {
    if (!_trackball) return false;
    const sTrackbar& state = GetState(NStateGetMethod::CURRENT);
    const int a = state.trackVarRange.x();
    const int b = state.trackVarRange.y();
    const double low = std::min(a, b);
    const double high = std::max(a, b);

    double h = 0.0;
    if (IsBacklogBinding(state.trackVarName)) {
        const BacklogLink& link = GetBacklogLink();
        NObj* backlog = Backlog();
        // Without a link function or a backlog h stays 0, which is the low end of the range.
        if (link.GetScrollFraction && backlog) h = link.GetScrollFraction(*backlog);
    } else {
        const Calc::TokenPtr value = LookUpVariable(state.trackVarName, false);
        // Tested again although Init did so, because a script may have changed the variable since.
        // The ball then stays where it was.
        if (!value || !value->IsNumber()) {
            ReportFailedCheck("var_val && var_val->IsNumber()", __FILE__, __LINE__, "UpdateTrackballVal", std::string());
            return false;
        }
        // Equal ends have one value only: the ball stays at the start.
        if (high > low) h = (value->number - low) / (high - low);
    }
    // h is the share counted from the low value, t the share counted from the start of the track.
    // For a range of 100 to 0, value 25 gives h 0.25 but t 0.75.
    double t = b < a ? 1.0 - h : h;
    // A script may set the variable outside the range. The ball stops at the nearer end, and the
    // variable keeps its value.
    t = std::clamp(t, 0.0, 1.0);

    const std::optional<TextureInfo> frame = BallFrame(*_trackball);
    // Without a current frame the ball counts as having no size, so its corner instead of its
    // centre is put on the track point.
    const CoreMath::Vector2<int> size = frame ? frame->size : CoreMath::Vector2<int>{0, 0};
    const int length = state.position_range.y() - state.position_range.x();
    CTransform& transform = *_trackball->GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>();
    CoreMath::Vector2<float> position = transform.GetPositionXY();
    const double extent = state.is_horizontal ? size.x() : size.y();
    // Counted from the bar's origin, not from the screen's: the ball is a child of the bar for its
    // transform, so the start of position_range is not added. Half the ball's extent is taken off
    // to put its centre on the point.
    const auto along = static_cast<float>(length * t - extent * 0.5);
    if (state.is_horizontal) {
        position = {along, position.y()};
    } else {
        position = {position.x(), along};
    }
    transform.SetPositionXY(position);
    return true;
}

// The reverse of UpdateTrackballVal. On a track from 100 to 400, a pointer at 175 gives t 0.25,
// which is value 25 for range 0 to 100 and value 75 for range 100 to 0.
void NTrackbar::setTrackballVal() {
    const sTrackbar& state = GetState(NStateGetMethod::CURRENT);
    const CoreMath::Vector2<float> pointer = PointerPosition();
    const double p = state.is_horizontal ? pointer.x() : pointer.y();
    const int start = state.position_range.x();
    const int span = state.position_range.y() - start;
    const int a = state.trackVarRange.x();
    const int b = state.trackVarRange.y();
    // The ends become doubles before they are subtracted, so a range wider than an int can hold
    // does not overflow.
    const double low = std::min(a, b);
    const double high = std::max(a, b);

    // A track without length has only its start, which writes the low value.
    double fraction = 0.0;
    if (span != 0) {
        // A negative span works as well: on a track from 400 to 100, a pointer at 325 gives -75 /
        // -300 = 0.25.
        const double t = std::clamp((p - start) / span, 0.0, 1.0);
        fraction = a > b ? 1.0 - t : t;
    }
    const double value = low + (high - low) * fraction;

    if (IsBacklogBinding(state.trackVarName)) {
        const BacklogLink& link = GetBacklogLink();
        NObj* backlog = Backlog();
        // The backlog gets the fraction and not the value, already turned round for a reversed
        // range. That matches what UpdateTrackballVal expects from GetScrollFraction.
        if (link.SetScrollFraction && backlog) link.SetScrollFraction(*backlog, static_cast<float>(fraction));
        return;
    }
    const Calc::TokenPtr variable = LookUpVariable(state.trackVarName, true);
    if (!variable || !variable->IsNumber()) {
        ReportFailedCheck("var_val && var_val->IsNumber()", __FILE__, __LINE__, "setTrackballVal", std::string());
        return;
    }
    // An integer variable stays an integer: the nearest one to the pointer's value.
    variable->number = variable->type == Calc::TokenType::INTEGER ? std::round(value) : value;
}

bool NTrackbar::IsPointerOnTrackball() {
    if (!_trackball || IsTerminatedOrDestroying()) return false;
    sTrackbar& state = GetState(NStateGetMethod::CURRENT);
    // The ball cannot be touched while the bar itself has a tween.
    if (state.GetComponent<CTweenCtrl>()->HasTween()) return false;
    const std::optional<TextureInfo> frame = BallFrame(*_trackball);
    if (!frame) return false;

    const CoreMath::Vector2<float> pointer = PointerPosition();
    const Vec3 scale = state.GetComponent<CTransform>()->GetScale();
    // Scale is a percentage: at 150 the factor is 1.5, and a picture 40 wide covers 60, from 30
    // left of the centre to 30 right of it.
    const float sx = scale.x() / 100.0f;
    const float sy = scale.y() / 100.0f;
    // The world centre is needed because the ball's own position is relative to the bar, while the
    // pointer's is not.
    const Vec3 centre = _trackball->GetState(NStateGetMethod::CURRENT).GetComponent<CTransform>()->GetWorldCentre();
    const auto w = static_cast<float>(frame->size.x());
    const auto h = static_cast<float>(frame->size.y());
    const CoreMath::Rect<float> area(centre.x() - w * 0.5f * sx, centre.y() - h * 0.5f * sy, w * sx, h * sy);
    if (!IsInsideRect(area, pointer.x(), pointer.y())) return false;
    if (!state.ignore_transparent_pixels) return true;
    // Dividing by the scale leads back to a pixel of the unscaled frame: 30 from the left edge at
    // factor 1.5 is pixel column 20.
    const auto px = static_cast<int>((pointer.x() - area.x) / sx);
    const auto py = static_cast<int>((pointer.y() - area.y) / sy);
    return IsFramePixelVisible(*frame, px, py);
}

void NTrackbar::Update() {
    if (_trackball) {
        // The ball is not among the bar's children, so no tree walk reaches it and its three
        // update passes are called by hand.
        _trackball->UpdateTree_First();
        _trackball->UpdateTree();
        _trackball->UpdateTree_Last();
    }
    UpdateState();
    // Comes after the ball's own passes and the state update, so the position is worked out from
    // the picture size and record that are current by then.
    UpdateTrackballVal();
}

void NTrackbar::Draw() {
    // The track has no picture of its own; the ball is all that is drawn here.
    if (_trackball) _trackball->Render();
}

// The backlog's own scroll bar is kept out of saves by its name; other bars follow the base rule.
bool NTrackbar::IsSaveTarget() { return GetName() != kBacklogScrollBarName && NObj::IsSaveTarget(); }

void NTrackbar::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    const sTrackbar& state = GetState(NStateGetMethod::CURRENT);
    // Neither the ball nor the variable's value is written here. After a load Init makes a new
    // ball and places it from the variable, so that variable must already exist as a number when
    // CreateFromData runs.
    pugi::xml_node properties = obj.append_child("properties");
    UIBasicRes::SaveToXml(properties, state.resources);
    WriteVector(properties, "position_range", state.position_range);
    properties.append_attribute("is_horizontal") = state.is_horizontal;
    properties.append_attribute("trackVarName") = NHelper::WStringToUtf8(state.trackVarName).c_str();
    WriteVector(properties, "trackVarRange", state.trackVarRange);
    properties.append_attribute("ignore_transparent_pixels") = state.ignore_transparent_pixels;
}

} // namespace kmr
