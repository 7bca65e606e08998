/*
 * Scrolls a picture inside a fixed quad by keeping a running pixel offset in the state record and
 * turning it into a texture shift at draw time. Each update refreshes the state and then lets
 * AdvanceFlow add the tick's movement and wrap it at the texture's size. Draw asks GetUVOffset for
 * the same offset as fractions, hands it to the shader and renders with that program. Saving
 * writes direction, speed and offset, so a loaded flow goes on from where it stood.
 */
#include "objects/FlowCG.h"

#include <cmath>

#include <pugixml.hpp>

#include "runtime/FrameRequest.h"
#include "runtime/TimeMgr.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "objects/Image.h"
#include "scene/SavedObj.h"
#include "render/ShaderFlowCGImpl.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "render/Texture.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/Transform.h"

namespace kmr {

namespace {

// The pixel size of the texture the picture shows now (not its drawn size); (0, 0) without one.
CoreMath::Vector2<int> TextureSize(NState_Abstract& state) {
    const std::optional<TextureInfo> info = state.GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo_Optional();
    // Both callers handle the zero size: AdvanceFlow then skips the wrap, and GetUVOffset returns
    // no shift instead of dividing by zero.
    if (!info || !info->texture) return {0, 0};
    return info->texture->getSize();
}

} // namespace

// There is no CShaderCtrl here, unlike in sSprite: Draw passes the flow program itself.
sFlowCG::sFlowCG() { AddPictureComponents(*this); }

NFlowCG::NFlowCG(std::wstring name) : StateObj<sFlowCG>(NType::flow_cg, std::move(name)) {}

NFlowCG::~NFlowCG() = default;

std::shared_ptr<NFlowCG> NFlowCG::Create(std::wstring name, const std::wstring& filepath) {
    auto obj = kmr::MakePooled<NFlowCG>(std::move(name));
    sFlowCG& state = obj->GetState(NStateGetMethod::CURRENT);
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    if (!picture.loadExpandedTextureFromFile(NHelper::StripQuotes(filepath))) return nullptr;
    const CoreMath::Vector2<int> size = picture.GetCurrentTextureInfo().size;
    state.GetComponent<CTransform>()->SetSizeCentred({static_cast<float>(size.x()), static_cast<float>(size.y())});
    // The speed is still its default 0, so this first update leaves the offset at (0, 0).
    obj->Update();
    return obj;
}

std::shared_ptr<NFlowCG> NFlowCG::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    const pugi::xml_node properties = saved->properties;
    auto obj = kmr::MakePooled<NFlowCG>(saved->name);
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    sFlowCG& state = obj->GetState(NStateGetMethod::CURRENT);
    // The flag is stored as 0 or 1, so it goes through an integer limited to those two values and
    // becomes a bool again below.
    std::uint32_t direction = state.direction ? 1 : 0;
    if (!ReadSavedChoice(properties, "direction", {0, 1}, direction) ||
        !ReadSavedFloat(properties, "move_units_per_second", state.move_units_per_second)) {
        return nullptr;
    }
    state.direction = direction == 1;
    state.offset_px.LoadFromData(properties.child("offset_px"));
    // The offset's load gives no result that is checked above, so its failure is picked up here,
    // before the object is handed out.
    if (SavedReadFailed()) return nullptr;
    return obj;
}

void NFlowCG::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    const sFlowCG& state = GetState(NStateGetMethod::CURRENT);
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("direction") = state.direction ? 1 : 0;
    properties.append_attribute("move_units_per_second") = state.move_units_per_second;
    state.offset_px.SaveToData(properties.append_child("offset_px"));
}

void NFlowCG::Update() {
    UpdateState();
    // Without a time manager the delta is 0, and AdvanceFlow returns before moving anything.
    AdvanceFlow(CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0);
}

void NFlowCG::AdvanceFlow(double delta_ms) {
    // In place: the moving offset makes no line versions.
    sFlowCG& state = GetState(NStateGetMethod::CURRENT);
    if (state.GetComponent<CPlayable>()->GetPlayState() == PlayState::paused) return;
    if (delta_ms <= 0.0) return;
    // A moving flow changes the picture on every tick, so it asks for a frame; a paused one has
    // returned above, and one with speed 0 does not ask.
    if (state.move_units_per_second != 0) RequestFrame();
    const CoreMath::Vector2<int> size = TextureSize(state);
    // Units per second over a tick of delta_ms.
    const double step = static_cast<double>(state.move_units_per_second) * delta_ms / 1000.0;
    // A reference, so the sum and the wrap below write straight into the record; the other axis
    // keeps its value.
    float& offset = state.direction ? state.offset_px.y() : state.offset_px.x();
    const int extent = state.direction ? size.y() : size.x();
    offset = static_cast<float>(offset + step);
    // fmod keeps the sign: a leftward flow stays negative.
    if (extent > 0 && std::fabs(offset) >= static_cast<float>(extent)) {
        // With a width of 800, an offset of 801.5 becomes 1.5 and one of -801.5 becomes -1.5, so
        // the picture goes on without a jump.
        offset = std::fmod(offset, static_cast<float>(extent));
    }
}

CoreMath::Vector2<float> NFlowCG::GetUVOffset() {
    sFlowCG& state = GetState(NStateGetMethod::CURRENT);
    const CoreMath::Vector2<int> size = TextureSize(state);
    if (size.x() <= 0 || size.y() <= 0) return {0.0f, 0.0f};
    const float w = static_cast<float>(size.x());
    const float h = static_cast<float>(size.y());
    // The quad's u grows rightwards while the picture moves right, so x is negated; v grows
    // upwards with the texture, so y is not.
    float a = -state.offset_px.x();
    // Brings a negative shift into the picture by adding one width. With w = 800, an offset of 200
    // gives a = -200, then 600, and a u shift of 0.75; an offset of -200 gives 0.25.
    if (a < 0.0f) a = w + a;
    float b = state.offset_px.y();
    // With h = 600, an offset of 150 gives 0.25, while -150 becomes 450 and gives 0.75.
    if (b < 0.0f) b = h + b;
    return {a / w, b / h};
}

void NFlowCG::Draw() {
    GetState(NStateGetMethod::CURRENT);
    if (!_sprite_buffer) _sprite_buffer = std::make_shared<CSpriteBuffer>();
    if (!_shader) _shader = std::make_shared<NShader_FlowCGImpl>();
    // A program that did not build was logged once; the image is not drawn.
    if (!_shader->ok()) return;
    const CoreMath::Vector2<float> uv = GetUVOffset();
    _shader->setUVOffset({uv.x(), uv.y()});
    _sprite_buffer->RenderWithPrograms(*this, {_shader.get()});
}

} // namespace kmr
