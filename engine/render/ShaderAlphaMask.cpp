/*
 * Draws a target sprite through the alpha of a mask object, either keeping what the mask covers or
 * cutting it out. An effect is made from live objects or from a saved node; its name picks the
 * fragment source, from which it builds a program of its own. Update then runs once per tick: it
 * resolves the mask by name if need be, ends the effect when the mask is no longer alive, and
 * otherwise has the colour, sizes and matrices written into the program. The draw itself later
 * calls the program's bindTexture, which puts both images back on their units.
 */
#include "render/ShaderAlphaMask.h"

#include <optional>

#include <glm/matrix.hpp>
#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "platform/gl.h"
#include "platform/gltexture.h"
#include "render/CameraView.h"
#include "render/GlMatrix.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "render/Texture.h"
#include "scene/Colour.h"
#include "scene/ObjHelper.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"

namespace kmr {

namespace {

// Positions and matrices are highp, as in the sprite program's mask: target pixels of a
// full-HD picture need more than mediump carries on mobile GPUs. The mask is sampled before
// the mode's branch so the lookup stays in uniform control flow.
constexpr std::string_view kFragmentHead = R"(//#version 100
precision mediump float;
uniform highp vec2 mask_size;
uniform highp vec2 target_size;
uniform highp mat4 target_wvp_matrix;
uniform highp mat4 inverse_mask_wvp_matrix;
uniform sampler2D target_tex;
uniform sampler2D mask_tex;
uniform float mask_alpha;
in vec4 v_texCoords;
in vec4 v_colour;
out vec4 FragColor;
void main() {
    highp vec2 uv = v_texCoords.xy;
    highp vec2 local = vec2(uv.x, 1.0 - uv.y) * target_size;
    highp vec4 p = target_wvp_matrix * vec4(local, 0.0, 1.0);
    p = vec4(p.xy / p.w, 0.0, 1.0);
    highp vec4 m = inverse_mask_wvp_matrix * p;
    highp vec2 mask_uv = m.xy / mask_size;
    mask_uv.y = 1.0 - mask_uv.y;
    bool outside = mask_uv.x < 0.0 || mask_uv.x > 1.0 || mask_uv.y < 0.0 || mask_uv.y > 1.0;
    float mask = texture(mask_tex, mask_uv).a * mask_alpha;
    vec4 colour = v_colour * texture(target_tex, uv);
)";

// Continues the main() that the head leaves open. Outside the mask's rectangle the result has
// alpha 0, so nothing shows there. Inside, alphas multiply: a mask texel of 0.5 with mask_alpha
// 0.5 gives mask = 0.25, and a target alpha of 0.8 becomes 0.2.
constexpr std::string_view kMultiplyBody = R"(    if (outside) {
        FragColor = vec4(1.0, 1.0, 1.0, 0.0);
        return;
    }
    colour.a *= mask;
    FragColor = colour;
}
)";

// Outside the rectangle the target stays as it is, since there is no mask to cut with. Inside, the
// same mask value of 0.25 leaves 0.75 of the target, so an alpha of 0.8 becomes 0.6.
constexpr std::string_view kInverseBody = R"(    if (!outside) colour.a *= 1.0 - mask;
    FragColor = colour;
}
)";

platform::gl::Vec2 SizeOf(const CoreMath::Vector2<int>& size) {
    return {static_cast<float>(size.x()), static_cast<float>(size.y())};
}

// The picture of an object's state as drawn now: its frame and the frame's GL texture, or
// nothing while it has none (still loading, or no picture component).
struct DrawnPicture {
    TextureInfo frame;
    // Not owned: it was obtained from frame.texture, which is why the frame is kept beside it.
    platform::gl::Texture2D* gl = nullptr;
};

// A state without a transform counts as having no picture, because the caller needs a matrix for
// whatever is returned here. A frame whose texture has no GL texture yet also gives nothing, and
// the caller asks again on the next update.
std::optional<DrawnPicture> CurrentPicture(NState_Abstract& state) {
    CSpriteAnimationCtrl* picture = state.FindComponent<CSpriteAnimationCtrl>();
    if (!picture || !state.HasComponent<CTransform>()) return std::nullopt;
    std::optional<TextureInfo> frame = picture->GetCurrentTextureInfo_Optional();
    if (!frame || !frame->texture) return std::nullopt;
    platform::gl::Texture2D* gl = frame->texture->getTextureToRender();
    if (!gl) return std::nullopt;
    return DrawnPicture{std::move(*frame), gl};
}

// Brings the 0 to 255 alpha into the shader's 0 to 1 range, so 51 becomes 0.2. A state without a
// colour component counts as opaque.
float WorldAlpha(const NState_Abstract& state) {
    const CColour* colour = state.PeekComponent<CColour>();
    return colour ? colour->GetColourWorld().a / 255.0f : 1.0f;
}

} // namespace

NShader_AlphaMaskImpl::NShader_AlphaMaskImpl(std::wstring name, std::string_view fragment_source)
    : NShader_MaskedSpriteImpl(SpriteVertexSource(), fragment_source, kMaskUnit), _name(std::move(name)) {
    // Sampler units are stored in the program object and stay there, so setting them once is
    // enough; later calls only change which textures sit on those units.
    if (!ok()) return;
    setUniform(uniformLocation("target_tex"), kTargetUnit);
    setUniform(uniformLocation("mask_tex"), kMaskUnit);
}

NShader_SpriteImpl& NShader_AlphaMaskImpl::bindTexture(platform::gl::Texture2D& texture) {
    texture.bind(kTargetUnit);
    // The GL texture is asked for at each draw instead of being remembered. While the mask image
    // has none, unit 1 is left as it is.
    if (platform::gl::Texture2D* mask = _mask_image ? _mask_image->getTextureToRender() : nullptr) {
        bindMaskTexture(*mask);
    }
    return *this;
}

NShader_AlphaMask::NShader_AlphaMask(std::wstring name) : NShader(std::move(name)) {}

NShader_AlphaMask::~NShader_AlphaMask() = default;

std::shared_ptr<NShader_AlphaMask> NShader_AlphaMask::Create(NObj* target, const std::shared_ptr<NObj>& mask,
                                                             std::int32_t apply_type) {
    KMR_CHECK(target);
    // Tested again after the check, because the code below dereferences the target.
    if (!target) return nullptr;
    // An effect without a mask would have nothing to draw through; an emitter may hold a
    // restored effect whose mask was never found.
    KMR_CHECK(mask);
    if (!mask) return nullptr;
    const NState_Abstract& state = target->GetAbstractState(NStateGetMethod::CURRENT);
    if (!state.HasComponent<CSpriteAnimationCtrl>() || !state.HasComponent<CRenderable>() ||
        !state.HasComponent<CColour>() || !state.HasComponent<CTransform>()) {
        KMR_LOG_ERROR(L"NShader_AlphaMask cannot apply to target: {}", target->GetName());
        return nullptr;
    }
    // Any apply type other than 0 selects the inverse mode, so 2 or -1 act like 1.
    auto effect = std::make_shared<NShader_AlphaMask>(apply_type == 0 ? kMultiplyName : kInverseName);
    effect->SetTarget(target);
    // Shared ownership keeps the mask object's memory valid for as long as the effect refers to
    // it; whether it still lives in the scene is asked through GetRunState. The name is kept as
    // well, since that is what a save can store.
    effect->m_mask = mask;
    effect->mask_name = mask->GetName();
    effect->apply_type = apply_type;
    effect->create_shader();
    return effect;
}

std::unique_ptr<NShader> NShader_AlphaMask::CreateFromData(const pugi::xml_node& shader_node) {
    if (std::string_view(shader_node.name()) != "NShader_AlphaMask") {
        ReportFailedCheck("tstring(shader_node.name()) == L\"NShader_AlphaMask\"", __FILE__, __LINE__,
                          "CreateFromData", std::string(shader_node.name()));
        detail::BreakIfDebugging();
        return nullptr;
    }
    auto effect = std::make_unique<NShader_AlphaMask>(NHelper::Utf8ToWString(shader_node.attribute("_name").as_string()));
    effect->InitBaseFromData(shader_node);
    effect->mask_name = NHelper::Utf8ToWString(shader_node.attribute("mask_name").as_string());
    // Only carried along for the next save: the mode that is drawn comes from the effect's name.
    effect->apply_type = shader_node.attribute("apply_type").as_int(0);
    // A name that selects no source can never draw: the save is refused rather than kept as an
    // effect that masks nothing.
    if (!effect->create_shader()) return nullptr;
    return effect;
}

// Joins the common head with the ending of the mode. Neither part compiles alone, as the head
// opens main() and the ending closes it.
std::string NShader_AlphaMask::GetShaderFile(const std::wstring& name) {
    std::string_view body;
    if (name == kMultiplyName) {
        body = kMultiplyBody;
    } else if (name == kInverseName) {
        body = kInverseBody;
    } else {
        ReportFailedCheck("false", __FILE__, __LINE__, "GetShaderFile", name);
        detail::BreakIfDebugging();
        return {};
    }
    std::string source(kFragmentHead);
    source += body;
    return source;
}

bool NShader_AlphaMask::create_shader() {
    // The name is tested before the GL version, so an unknown name fails in headless runs too.
    const std::string source = GetShaderFile(m_name);
    if (source.empty()) return false;
    if (!platform::gl::isEs30OrLater()) return true;
    auto program = std::make_shared<NShader_AlphaMaskImpl>(m_name, source);
    if (!program->ok()) return false;
    // Stored only once it has built, so m_shaderfile never receives a failed program from here.
    m_shaderfile = std::move(program);
    return true;
}

void NShader_AlphaMask::SaveToData(pugi::xml_node& parent) {
    pugi::xml_node node = parent.append_child("NShader_AlphaMask");
    SaveBaseToData(node);
    node.append_attribute("mask_name") = NHelper::WStringToUtf8(mask_name).c_str();
    node.append_attribute("apply_type") = apply_type;
}

// The return value tells whether the effect is over: true ends it, false keeps it for the next
// tick.
bool NShader_AlphaMask::Update(float delta_ms) {
    NShader::Update(delta_ms);
    if (!m_mask) {
        if (mask_name.empty()) return true;
        const bool reported = _reported_missing_mask;
        const auto [found, valid] = getObjWithNameInTypes(mask_name, {NType::mask}, !reported);
        if (!valid || !found) {
            // Looked up again every tick, but told once: the log would otherwise fill at the
            // frame rate.
            if (!reported) {
                _reported_missing_mask = true;
                ReportFailedCheck("result.is_valid_search && result.foundEntity", __FILE__, __LINE__, "Update",
                                  mask_name);
                detail::BreakIfDebugging();
            }
            return false;
        }
        // From here on the pointer is used and the name is not looked up again.
        m_mask = found;
    }
    if (m_mask->GetRunState() != ALIVE) return true;
    UpdateShaderVars();
    return false;
}

void NShader_AlphaMask::UpdateShaderVars() {
    // Also covers runs without a GL context, where create_shader succeeds but leaves m_shaderfile
    // null.
    if (!m_shaderfile || !m_target || !m_mask || !CurrentCameraView()) return;
    auto& program = static_cast<NShader_AlphaMaskImpl&>(*m_shaderfile);
    if (!program.ok()) return;
    NState_Abstract& target_state = m_target->GetAbstractState(NStateGetMethod::CURRENT);
    NState_Abstract& mask_state = m_mask->GetAbstractState(NStateGetMethod::CURRENT);
    const std::optional<DrawnPicture> target = CurrentPicture(target_state);
    const std::optional<DrawnPicture> mask = CurrentPicture(mask_state);
    // Both pictures are needed before the first value is written, so the program never holds a new
    // target beside an old mask.
    if (!target || !mask) return;

    const CColour* colour = target_state.PeekComponent<CColour>();
    const CoreMath::Colour world = colour ? colour->GetColourWorld() : kColourWhite;
    program.setColour({world.r / 255.0f, world.g / 255.0f, world.b / 255.0f, world.a / 255.0f});

    // Each matrix takes an object's own pixels to clip space, so the target's matrix followed by
    // the inverse of the mask's leads from a target pixel to a mask pixel. With a 200x100 target,
    // uv (0.25, 0.75) is local pixel (50, 25). If both objects share one matrix and the mask is
    // 100x100, that is (0.5, 0.25) of the mask, sampled at (0.5, 0.75) after the vertical flip.
    const glm::mat4 target_wvp = StateWVPMatrix(target_state);
    const glm::mat4 mask_wvp = StateWVPMatrix(mask_state);
    // Hands the image to the program so that bindTexture can bind it again at each draw. The mask
    // is measured by its whole texture, the target by its current frame.
    program.SetMaskImage(mask->frame.texture);
    program.bindMaskTexture(*mask->gl)
        .setMaskSize(SizeOf(mask->frame.texture->getSize()))
        .setMaskAlpha(WorldAlpha(mask_state))
        .setTargetSize(SizeOf(target->frame.size))
        .setTargetWvpMatrix(ToGlMat4(target_wvp))
        .setInverseMaskWvpMatrix(ToGlMat4(glm::inverse(mask_wvp)));
    program.bindTexture(*target->gl);
}

void NShader_AlphaMask::OnFinish() {}

} // namespace kmr
