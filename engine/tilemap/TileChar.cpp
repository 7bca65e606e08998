/*
 * Runs a character drawn from a sheet of animation rows, one row per facing for standing and one
 * for walking. Creation builds the table of rows, and each update picks a state name from the
 * running tile-move tweens or, without one, from the stored direction. That name selects the row,
 * and the time passed within the cycle selects the frame, which ShowFrame hands to the sprite
 * component as a texture rectangle. State name, direction and walk speed live in the
 * line-versioned state, while the sheet, the table and the passed time belong to the object and
 * are shared by its versions.
 */
#include "tilemap/TileChar.h"

#include <cmath>

#include <pugixml.hpp>

#include "runtime/FrameRequest.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "scene/SavedObj.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "render/Texture.h"
#include "render/TextureMgr.h"
#include "runtime/CoreHelper.h"
#include "runtime/TimeMgr.h"
#include "scene/Colour.h"
#include "scene/Location.h"
#include "scene/Mask.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/ShaderCtrl.h"
#include "scene/TileConfiguration.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "state/PhysicsVars.h"
#include "tilemap/TileSprite.h"

namespace kmr {

namespace {

// Only the prefix counts, so "left.walk" and "left.idle" both give left. Any name without a known
// prefix gives down.
std::int32_t TileCharDirectionOfState(const std::wstring& name) {
    if (name.starts_with(L"left")) return kTileDirectionLeft;
    if (name.starts_with(L"right")) return kTileDirectionRight;
    if (name.starts_with(L"up")) return kTileDirectionUp;
    return kTileDirectionDown;
}

} // namespace

// The methods below dereference the transform, tile configuration, sprite animation, location and
// tween components without a null test, so this call has to supply them.
sTileChar::sTileChar() { AddTileWalkerComponents(*this); }

NTileChar::NTileChar(std::wstring name) : StateObj<sTileChar>(NType::tilemap_char, std::move(name)) {}

NTileChar::~NTileChar() = default;

std::shared_ptr<NTileChar> NTileChar::Create(std::wstring name, const std::wstring& filepath,
                                             CoreMath::Vector2<int> frame_size, CoreMath::Vector2<int> offset,
                                             std::int32_t direction) {
    return CreateFromPath(std::move(name), MakeExpandedScriptFilepath(L"Images/", filepath), frame_size, offset,
                          direction);
}

// Shared by script creation and loading; the path must already be expanded. Returns null for a
// frame size below 1 or a sheet that cannot be had. The size test comes first because both the
// column count and ShowFrame divide by it.
std::shared_ptr<NTileChar> NTileChar::CreateFromPath(std::wstring name, const NFilepath& path,
                                                     CoreMath::Vector2<int> frame_size,
                                                     CoreMath::Vector2<int> offset, std::int32_t direction) {
    auto obj = std::make_shared<NTileChar>(std::move(name));
    if (frame_size.x() < 1 || frame_size.y() < 1) return nullptr;
    obj->frame_size_px = frame_size;
    std::shared_ptr<Texture> sheet;
    if (CTextureMgr::Exists()) sheet = CTextureMgr::GetInstance().GetResource(path, StreamLifetime::temporary);
    if (!sheet) {
        KMR_LOG_ERROR(L"texture does not exist: {}", path.GetFilepath());
        return nullptr;
    }
    obj->sheet_texture = sheet;
    const CoreMath::Vector2<int> sheet_size = sheet->getSize();
    // Whole columns only: a sheet 130 wide with frames of 32 gives 4, and the last 2 pixels are
    // ignored. A sheet narrower than one frame gives 0, which UpdateFrame tests before dividing by
    // it.
    const std::int32_t n = sheet_size.x() / frame_size.x();
    // The position in this list is the row on the sheet, so the order is part of the sheet's
    // format.
    const wchar_t* const rows[] = {L"down.idle", L"up.idle",   L"left.idle", L"right.idle",
                                   L"down.walk", L"up.walk", L"left.walk", L"right.walk"};
    for (std::int32_t row = 0; row < 8; ++row) {
        // Time type 1 multiplies the walk speed: at 100 ms per tile unit an idle cycle lasts 300
        // ms and a walk cycle 200 ms, whatever the number of frames.
        obj->state_animation_infos[rows[row]] = StateAnimationInfo{row, n, AnimationTime{1, row < 4 ? 3.0f : 2.0f}};
    }

    obj->GetState(NStateGetMethod::CURRENT).GetComponent<CTileConfiguration>()->direction = direction;
    // The stored direction decides in the end. A direction matching none of the four starts here
    // as right.idle, but without a tile move the Update below turns it into down.idle and stores
    // down.
    obj->SetStateName(direction == kTileDirectionDown   ? L"down.idle"
                      : direction == kTileDirectionUp   ? L"up.idle"
                      : direction == kTileDirectionLeft ? L"left.idle"
                                                        : L"right.idle");
    // Fetched after SetStateName, which may have pushed a new version; the components set up below
    // must be those of the version that stays current.
    sTileChar& state = obj->GetState(NStateGetMethod::CURRENT);
    const auto found = obj->state_animation_infos.find(state._state_name);
    if (found == obj->state_animation_infos.end()) {
        ReportFailedCheck("obj_data.state_animation_infos.find(cur_state) != obj_data.state_animation_infos.end()",
                          __FILE__, __LINE__, "Create", obj->GetName());
        return nullptr;
    }
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    // Must come before the size is taken below, since that reads the picture set here. The walk
    // speed is not stored yet, so a cycle of 0 is passed, which shows frame 0.
    obj->ShowFrame(found->second, 0.0f);
    const float walk_speed =
        CoreHelper::SysVars_Exists() ? CoreHelper::PhysicsVars().default_walk_speed_ms_per_unit.getCurVal(true) : 100.0f;
    picture._data.frames_total_duration_ms_override = WholeWalkSpeed(walk_speed);
    state.GetComponent<CTileConfiguration>()->offset_from_tile_center = offset;
    const CoreMath::Vector2<int> size = picture.GetCurrentTextureInfo().size;
    state.GetComponent<CTransform>()->SetSizeCentred({static_cast<float>(size.x()), static_cast<float>(size.y())});
    obj->Update();
    return obj;
}

std::shared_ptr<NTileChar> NTileChar::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    const pugi::xml_node props = saved->properties;
    const pugi::xml_node size_node = props.child("frame_size_px");
    // Sizes, rows and counts are never negative.
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    if (!ReadSavedInt(size_node, "x", 0, INT32_MAX, frameWidth) ||
        !ReadSavedInt(size_node, "y", 0, INT32_MAX, frameHeight)) {
        return nullptr;
    }
    const CoreMath::Vector2<int> frame_size{frameWidth, frameHeight};
    // A project path as the sheet reported it: checked, and not expanded again.
    const std::wstring filepath = NHelper::Utf8ToWString(props.attribute("filepath").as_string(""));
    std::shared_ptr<NTileChar> obj;
    // A refused path leaves obj null and so ends in the same error as a sheet that does not load.
    if (ProjectPathRefusal(filepath) == nullptr) {
        obj = CreateFromPath(saved->name, NFilepath(filepath), frame_size, {0, 0}, kTileDirectionNone);
    }
    if (!obj) {
        // A sheet the project no longer has, or one that does not load.
        KMR_LOG_ERROR(L"saved tile character '{}': its picture '{}' could not be loaded", saved->name, filepath);
        return nullptr;
    }
    // The object is first built with defaults, then the saved state is laid over it. The state
    // name follows this call so that the saved one has the last word before UpdateFrame.
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    obj->GetState(NStateGetMethod::CURRENT)._state_name =
        NHelper::Utf8ToWString(props.attribute("_state_name").as_string(""));
    // CreateFromPath already ran a counting Update, so its time is dropped before the saved one is
    // read.
    obj->frame_time_passed_ms = 0.0f;
    if (!ReadSavedFloat(props, "frame_time_passed_ms", obj->frame_time_passed_ms)) return nullptr;
    for (pugi::xml_node info : props.child("state_animation_infos").children("info")) {
        // A saved name that creation already entered is overwritten, and any other is added. The
        // entry is cleared first so that no default number from creation mixes with the loaded
        // ones. One unreadable number fails the whole load.
        StateAnimationInfo& entry =
            obj->state_animation_infos[NHelper::Utf8ToWString(info.attribute("state_name").as_string(""))];
        entry.row_index = 0;
        entry.total_frames = 0;
        entry.animation_time.type = 0;
        entry.animation_time.value = 0.0f;
        if (!ReadSavedInt(info, "row_index", 0, INT32_MAX, entry.row_index) ||
            !ReadSavedInt(info, "total_frames", 0, INT32_MAX, entry.total_frames) ||
            !ReadSavedInt(info, "animation_time.type", INT32_MIN, INT32_MAX, entry.animation_time.type) ||
            !ReadSavedFloat(info, "animation_time.value", entry.animation_time.value)) {
            return nullptr;
        }
    }
    // The saved time into the cycle stands: the tick the load runs in counts its time once, in
    // the update it gives the new tree, not here too.
    obj->UpdateFrame(false);
    return obj;
}

void NTileChar::SetStateName(const std::wstring& name) { GetState(NStateGetMethod::PUSH)._state_name = name; }

// The walk speed is kept in the sprite component's duration override, where creation put it, so it
// is versioned with the state.
std::int32_t NTileChar::WalkSpeed() {
    return GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->_data.frames_total_duration_ms_override;
}

// Length of one full cycle. Type 0 is the total itself, type 1 a multiple of the walk speed, type
// 2 a time per frame: 4 frames of 50 give 200 ms. An unknown type is reported once per object, not
// on every update, and gives 0, which stops the animation.
float NTileChar::animation_total_time_ms(const StateAnimationInfo& info, std::int32_t walk_speed_ms) {
    switch (info.animation_time.type) {
    case 0:
        return info.animation_time.value;
    case 1:
        return static_cast<float>(walk_speed_ms) * info.animation_time.value;
    case 2:
        return static_cast<float>(info.total_frames) * info.animation_time.value;
    default:
        if (!_reported_time_type) {
            _reported_time_type = true;
            ReportFailedCheck("false", __FILE__, __LINE__, "animation_total_time_ms", GetName());
        }
        return 0.0f;
    }
}

// Sets the picture to one cell of the sheet, as fractions of the sheet's size. On a 128 by 384
// sheet with 32 by 48 frames, 150 ms into a 200 ms cycle of 4 frames gives k = 3, so x = 96 / 128
// = 0.75.
void NTileChar::ShowFrame(const StateAnimationInfo& info, float cycle_ms) {
    if (!sheet_texture) return;
    const CoreMath::Vector2<int> sheet = sheet_texture->getSize();
    if (sheet.x() < 1 || sheet.y() < 1) return;
    const int fw = frame_size_px.x();
    const int fh = frame_size_px.y();
    // Without a cycle (a walk speed of 0, or an unknown time type) the row stands on frame 0.
    double k = 0.0;
    if (cycle_ms > 0.0f) k = std::floor(frame_time_passed_ms / cycle_ms * static_cast<float>(info.total_frames));
    UVRect rect;
    rect.x = static_cast<float>(k * fw / sheet.x());
    // Rows are numbered from the opposite end to the y coordinate: with 8 rows of 48 in 384, row 0
    // gets y = 7 * 48 / 384 = 0.875 and row 7 gets 0.
    rect.y = static_cast<float>(sheet.y() / fh - info.row_index - 1) * static_cast<float>(fh) / static_cast<float>(sheet.y());
    rect.width = static_cast<float>(fw) / static_cast<float>(sheet.x());
    rect.height = static_cast<float>(fh) / static_cast<float>(sheet.y());
    GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->SetTexture(sheet_texture, rect);
}

void NTileChar::Update() { UpdateFrame(true); }

// Chooses state and facing, moves the time on if count_time is set, then shows the frame. Loading
// passes false to refresh the picture without advancing it.
void NTileChar::UpdateFrame(bool count_time) {
    UpdateState();
    sTileChar& current = GetState(NStateGetMethod::CURRENT);
    const CTweenCtrl& tweens = *current.PeekComponent<CTweenCtrl>();
    std::int32_t direction = current.PeekComponent<CTileConfiguration>()->direction;
    std::wstring wanted;
    // A move along x takes precedence; the y moves are looked at only when none is found. With
    // several on one axis the last in the list wins, and equal start and end values count as right
    // or down.
    for (const TweenInfo& tween : tweens.GetTweens()) {
        if (tween.tweenType != TweenType::TileMoveX || tween.initVals.empty() || tween.destVals.empty()) continue;
        const bool back = tween.initVals[0] > tween.destVals[0];
        direction = back ? kTileDirectionLeft : kTileDirectionRight;
        wanted = back ? L"left.walk" : L"right.walk";
    }
    if (wanted.empty()) {
        for (const TweenInfo& tween : tweens.GetTweens()) {
            if (tween.tweenType != TweenType::TileMoveY || tween.initVals.empty() || tween.destVals.empty()) continue;
            const bool back = tween.initVals[0] > tween.destVals[0];
            direction = back ? kTileDirectionUp : kTileDirectionDown;
            wanted = back ? L"up.walk" : L"down.walk";
        }
    }
    if (wanted.empty()) {
        wanted = direction == kTileDirectionLeft    ? L"left.idle"
                 : direction == kTileDirectionRight ? L"right.idle"
                 : direction == kTileDirectionUp    ? L"up.idle"
                                                    : L"down.idle";
    }
    // Through the version at the current line, so that an earlier line keeps its facing.
    if (current.PeekComponent<CTileConfiguration>()->direction != direction) {
        GetState(NStateGetMethod::PUSH).GetComponent<CTileConfiguration>()->direction = direction;
    }

    const std::int32_t walk_speed = WalkSpeed();
    if (wanted != GetState(NStateGetMethod::CURRENT)._state_name) {
        SetStateName(wanted);
        const auto next = state_animation_infos.find(wanted);
        if (next != state_animation_infos.end() && next->second.total_frames > 0) {
            // Cuts the time back to the start of a frame of the new row, so its first picture is
            // not shortened. At 170 ms, entering a walk row of 50 ms frames, the remainder of 20
            // is removed and 150 is left, the start of frame 3.
            const float frame_ms = animation_total_time_ms(next->second, walk_speed) /
                                   static_cast<float>(next->second.total_frames);
            if (frame_ms > 0.0f) frame_time_passed_ms -= std::fmod(frame_time_passed_ms, frame_ms);
        }
        const std::int32_t facing = TileCharDirectionOfState(wanted);
        // Differs only when the direction was none of the four: down.idle was chosen above without
        // changing it, and down is stored now.
        if (GetState(NStateGetMethod::CURRENT).PeekComponent<CTileConfiguration>()->direction != facing) {
            GetState(NStateGetMethod::PUSH).GetComponent<CTileConfiguration>()->direction = facing;
        }
    }

    // Fetched again because the pushes above may have made a newer version than `current`.
    sTileChar& state = GetState(NStateGetMethod::CURRENT);
    const auto found = state_animation_infos.find(state._state_name);
    if (found == state_animation_infos.end()) return;
    const float cycle_ms = animation_total_time_ms(found->second, walk_speed);
    const bool idle = state._state_name.find(L"idle") != std::wstring::npos;
    // Idle rows run everywhere, while walking rows run only when the character, or one of its
    // tweens, is in the current screen space. Otherwise the time stands still and the same frame
    // is shown.
    const bool here = state.PeekComponent<CLocation>()->IsCurrentScreenSpace() ||
                      state.PeekComponent<CTweenCtrl>()->HasTweenInCurrentScreenSpace();
    // A cycle of no length (or not a number) keeps the time where it is.
    if (count_time && cycle_ms > 0.0f && (idle || here)) {
        RequestFrame();
        const double delta = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0;
        // Wraps within the cycle and keeps the overshoot: 290 + 30 in a 300 ms cycle gives 20.
        frame_time_passed_ms = static_cast<float>(std::fmod(static_cast<double>(frame_time_passed_ms) + delta, cycle_ms));
    }
    ShowFrame(found->second, cycle_ms);
}

void NTileChar::Draw() {
    GetState(NStateGetMethod::CURRENT);
    // Made at the first draw and reused afterwards.
    if (!_sprite_buffer) _sprite_buffer = std::make_shared<CSpriteBuffer>();
    _sprite_buffer->Render(*this);
}

// CreateFromData reads these names back, so both change together. The whole row table is written,
// so a load restores the saved rows and timings over the defaults of creation.
void NTileChar::SaveToData(pugi::xml_node obj) {
    obj.append_child("obj_properties");
    pugi::xml_node props = obj.append_child("properties");
    props.append_attribute("_state_name") =
        NHelper::WStringToUtf8(GetState(NStateGetMethod::CURRENT)._state_name).c_str();
    props.append_attribute("filepath") =
        NHelper::WStringToUtf8(sheet_texture ? sheet_texture->getFilepath().GetFilepath() : std::wstring()).c_str();
    pugi::xml_node size = props.append_child("frame_size_px");
    size.append_attribute("x") = frame_size_px.x();
    size.append_attribute("y") = frame_size_px.y();
    props.append_attribute("frame_time_passed_ms") = frame_time_passed_ms;
    pugi::xml_node infos = props.append_child("state_animation_infos");
    for (const auto& [name, info] : state_animation_infos) {
        pugi::xml_node node = infos.append_child("info");
        node.append_attribute("state_name") = NHelper::WStringToUtf8(name).c_str();
        node.append_attribute("row_index") = info.row_index;
        node.append_attribute("total_frames") = info.total_frames;
        node.append_attribute("animation_time.type") = info.animation_time.type;
        node.append_attribute("animation_time.value") = info.animation_time.value;
    }
}

} // namespace kmr
