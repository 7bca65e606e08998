/*
 * Creates, reloads, draws and saves a picture cut into nine parts. Create and CreateFromData both
 * need the picture in place before they can check the cuts and the drawn size against it, and both
 * end in BuildShader. That method turns the current state into uniforms and, when there is a GL
 * context, into a program. Draw uses the finished program and does not read the cuts or sizes
 * again, so a changed state shows only after another BuildShader.
 */
#include "objects/NineCG.h"

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "platform/gl.h"
#include "objects/Image.h"
#include "scene/SavedObj.h"
#include "render/ShaderNineCGImpl.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "render/Texture.h"
#include "scene/Mask.h"
#include "scene/ObjData.h"
#include "scene/Transform.h"

namespace kmr {

namespace {

std::wstring SizeText(CoreMath::Vector2<int> size) { return fmt::format(L"({}, {})", size.x(), size.y()); }

// Strict order on both axes keeps the middle part at least one pixel wide, which the remainder in
// EnlargeToWholeCopies divides by. Cuts (10, 10) are refused, (10, 11) pass.
bool CutsOrdered(CoreMath::Vector2<int> cut_x, CoreMath::Vector2<int> cut_y) {
    return cut_x.x() > 0 && cut_x.y() > 0 && cut_y.x() > 0 && cut_y.y() > 0 && cut_x.x() < cut_x.y() &&
           cut_y.x() < cut_y.y();
}

// The checks of creation against the picture's own size; logs what fails.
bool ValidSlicing(CoreMath::Vector2<int> texture_size, CoreMath::Vector2<int> cut_x, CoreMath::Vector2<int> cut_y,
                  CoreMath::Vector2<int> start_size) {
    // The second cut may lie on the picture's far edge: on a picture 64 wide a cut at 64 passes
    // and 65 fails. A missing picture measures (0, 0) and fails here too, because CutsOrdered has
    // already made the cuts positive.
    if (texture_size.x() < cut_x.y() || texture_size.y() < cut_y.y()) {
        KMR_LOG_ERROR(L"invalid input");
        return false;
    }
    // Keeps the extra size from being negative, so the remainder taken in EnlargeToWholeCopies is
    // never negative either.
    if (start_size.x() < texture_size.x() || start_size.y() < texture_size.y()) {
        KMR_LOG_ERROR(L"start_size: {} cannot be less than texture_size: {}", SizeText(start_size),
                      SizeText(texture_size));
        return false;
    }
    return true;
}

CoreMath::Vector2<int> ShownTextureSize(NState_Abstract& state) {
    const std::optional<TextureInfo> info = state.GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo_Optional();
    if (!info || !info->texture) return {0, 0};
    return info->texture->getSize();
}

// Whole copies of the middle column (row) only: the extra size is rounded up to them.
int EnlargeToWholeCopies(int size, int texture, int cut_first, int cut_second) {
    const int middle = cut_second - cut_first;
    // For size 250, texture 100 and cuts 30 and 70 the middle is 40 and the extra 150, which
    // leaves 30. The result is 250 + 40 - 30 = 260, an extra of exactly four copies. An extra that
    // already divides evenly, zero included, leaves the size alone.
    const int remainder = (size - texture) % middle;
    return remainder != 0 ? size + middle - remainder : size;
}

} // namespace

// The methods below use the picture, transform and mask components without a null check, so this
// call has to supply all three.
sNineCG::sNineCG() { AddPictureComponents(*this); }

NNineCG::NNineCG(std::wstring name) : StateObj<sNineCG>(NType::nine_cg, std::move(name)) {}

NNineCG::~NNineCG() = default;

std::shared_ptr<NNineCG> NNineCG::Create(std::wstring name, std::int32_t stretch_type, const std::wstring& filepath,
                                         CoreMath::Vector2<int> cut_x, CoreMath::Vector2<int> cut_y,
                                         CoreMath::Vector2<int> start_size) {
    auto obj = kmr::MakePooled<NNineCG>(std::move(name));
    if (!CutsOrdered(cut_x, cut_y)) {
        KMR_LOG_ERROR(L"invalid input");
        return nullptr;
    }
    sNineCG& state = obj->GetState(NStateGetMethod::CURRENT);
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    if (!picture.loadExpandedTextureFromFile(NHelper::StripQuotes(filepath))) return nullptr;
    const CoreMath::Vector2<int> texture_size = ShownTextureSize(state);
    if (!ValidSlicing(texture_size, cut_x, cut_y, start_size)) return nullptr;

    state.stretch_type = stretch_type;
    state.cut_x = cut_x;
    state.cut_y = cut_y;
    state.start_size = start_size;
    // The enlarged size replaces the requested one in the state, so the picture component, the
    // transform and the uniforms all work from the same number. It comes after ValidSlicing, which
    // judges the size as it was asked for.
    if (stretch_type == 1) {
        state.start_size = {EnlargeToWholeCopies(start_size.x(), texture_size.x(), cut_x.x(), cut_x.y()),
                            EnlargeToWholeCopies(start_size.y(), texture_size.y(), cut_y.x(), cut_y.y())};
    }
    picture._data.texture_render_size_override = state.start_size;
    state.GetComponent<CTransform>()->SetSizeCentred(
        {static_cast<float>(state.start_size.x()), static_cast<float>(state.start_size.y())});
    // Must follow the assignments above, since BuildShader takes its values from the state and not
    // from arguments.
    if (!obj->BuildShader()) return nullptr;
    obj->Update();
    return obj;
}

std::shared_ptr<NNineCG> NNineCG::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    const pugi::xml_node properties = saved->properties;
    auto obj = kmr::MakePooled<NNineCG>(saved->name);
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    sNineCG& state = obj->GetState(NStateGetMethod::CURRENT);
    // A save without this attribute loads as type 0, plain stretching.
    state.stretch_type = properties.attribute("stretch_type").as_int(0);
    state.start_size.LoadFromData(properties.child("start_size"));
    state.cut_x.LoadFromData(properties.child("cut_x"));
    state.cut_y.LoadFromData(properties.child("cut_y"));
    // A saved size was already enlarged for stretch type 1, so it is checked as it stands.
    if (!CutsOrdered(state.cut_x, state.cut_y)) {
        KMR_LOG_ERROR(L"invalid input");
        return nullptr;
    }
    if (!ValidSlicing(ShownTextureSize(state), state.cut_x, state.cut_y, state.start_size)) return nullptr;
    if (!obj->BuildShader()) return nullptr;
    return obj;
}

bool NNineCG::BuildShader() {
    sNineCG& state = GetState(NStateGetMethod::CURRENT);
    // Computed before the context is looked for, so GetUniforms has an answer without one.
    _uniforms = ComputeNineSliceUniforms(state.stretch_type, ShownTextureSize(state), state.cut_x, state.cut_y,
                                         state.start_size);
    // Headless (no context): the uniforms are known, the program waits for a context.
    if (platform::gl::versionString().empty()) {
        _shader.reset();
        return true;
    }
    // Kept in a local until it is known to be good: a failed build leaves the previous program in
    // _shader.
    auto shader = std::make_shared<NShader_NineCGImpl>();
    // The program logged why it did not build.
    if (!shader->ok()) return false;
    shader->setSlicing(_uniforms);
    _shader = std::move(shader);
    return true;
}

void NNineCG::Update() { UpdateState(); }

void NNineCG::Draw() {
    sNineCG& state = GetState(NStateGetMethod::CURRENT);
    if (!_sprite_buffer) _sprite_buffer = std::make_shared<CSpriteBuffer>();
    if (!_shader) {
        KMR_CHECK(_shader);
        return;
    }
    // An unresolved mask skips the draw, so no mask values of an earlier draw apply.
    if (!_shader->set_mask_variables(*this, *state.GetComponent<CMask>())) return;
    _sprite_buffer->RenderWithPrograms(*this, {_shader.get()});
}

// The element and attribute names must match those CreateFromData reads. For stretch type 1 the
// size written is the enlarged one, 260 in the example above, and not the size first asked for.
void NNineCG::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    const sNineCG& state = GetState(NStateGetMethod::CURRENT);
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("stretch_type") = state.stretch_type;
    state.start_size.SaveToData(properties.append_child("start_size"));
    state.cut_x.SaveToData(properties.append_child("cut_x"));
    state.cut_y.SaveToData(properties.append_child("cut_y"));
}

} // namespace kmr
