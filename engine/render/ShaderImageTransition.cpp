/*
 * Blends or switches an object's picture to a destination while a millisecond counter runs. Create
 * picks the effect by whether an alpha texture is named, and Init builds the program and compares
 * the picture sizes. From then on Update moves passed_ms, and UpdateShaderVars turns it into a
 * fraction and hands the program its textures. Once passed_ms reaches duration_ms, OnFinish loads
 * the destination into the object's picture component and releases the parser's wait. A restored
 * transition comes from CreateFromData instead, which builds the program from saved names without
 * running Init.
 */
#include "render/ShaderImageTransition.h"

#include <cmath>
#include <limits>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/ShaderEffectSupport.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "runtime/CoreHelper.h"
#include "scene/Colour.h"
#include "scene/Obj.h"
#include "scene/State_Abstract.h"

namespace kmr {

using namespace shader_effect;

namespace {

// Both effects share this head, so var0 is the destination in each; var1, the alpha texture, is
// declared by the wipe alone.
constexpr std::string_view kTransitionHead = R"(//#version 100
precision mediump float;
uniform float time_passed_fraction;
uniform sampler2D texture_original;
uniform sampler2D var0;
in vec4 v_texCoords;
in vec4 v_colour;
out vec4 FragColor;
)";

// The destination composited over the current picture; two samples of about the same alpha
// keep it, so equally transparent pictures do not dip halfway.
constexpr std::string_view kCrossFadeMain = R"(void main() {
    vec2 uv = v_texCoords.xy;
    float t = time_passed_fraction;
    vec4 f = texture(texture_original, uv);
    vec4 d = texture(var0, uv);
    float da = d.a * t;
    float fa = f.a * (1.0 - t);
    float out_a = da + fa * (1.0 - da);
    vec3 rgb = out_a > 0.0 ? (d.rgb * da + f.rgb * fa * (1.0 - da)) / out_a : vec3(0.0);
    if (abs(d.a - f.a) < 0.1) out_a = d.a;
    FragColor = v_colour * vec4(rgb, out_a);
}
)";

// A hard switch per pixel: where the red value is 0.25 the old picture shows until the fraction
// reaches 0.25, then the destination. Red 0 switches at once, and red 1 only when the fraction
// reaches 1.
constexpr std::string_view kAlphaWipeMain = R"(uniform sampler2D var1;
void main() {
    vec2 uv = v_texCoords.xy;
    float a = texture(var1, uv).r;
    FragColor = v_colour * (a <= time_passed_fraction ? texture(var0, uv) : texture(texture_original, uv));
}
)";

constexpr int kDestinationUnit = 1;
constexpr int kAlphaUnit = 2;

// Sampler units are program state, so they are set once here; the textures themselves are handed
// over again by each UpdateShaderVars.
class NShader_ImageTransitionImpl : public NShader_EffectImpl {
public:
    NShader_ImageTransitionImpl(std::wstring name, std::string_view fragment_source)
        : NShader_EffectImpl(std::move(name), fragment_source) {
        if (!ok()) return;
        SetSamplerUnit("var0", kDestinationUnit);
        SetSamplerUnit("var1", kAlphaUnit);
        _time_passed_fraction = uniformLocation("time_passed_fraction");
    }
    void SetTimePassedFraction(float t) { setUniform(_time_passed_fraction, t); }

private:
    int _time_passed_fraction = -1;
};

} // namespace

// From 0, a 40 ms frame gives 1, and a 16.7 ms frame after it gives 17. The cap on the first step
// keeps a long loading frame from swallowing the start of the transition. The sum is made in
// double, which holds every 32-bit integer exactly.
std::int32_t AdvanceTransitionMs(std::int32_t passed_ms, float dt) {
    const float step = passed_ms == 0 ? std::min(dt, 1.0f) : dt;
    const double next = static_cast<double>(passed_ms) + std::trunc(static_cast<double>(step));
    // Written as a negated comparison so that a NaN dt also ends up here and gives 0, as does a
    // negative sum.
    if (!(next > 0.0)) return 0;
    // Saturates, because converting a double beyond the integer's range is undefined behaviour.
    return next >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                             : static_cast<std::int32_t>(next);
}

std::shared_ptr<NShader_ImageTransition> NShader_ImageTransition::Create(NObj* target, const std::wstring& destination,
                                                                         const std::wstring& alpha_texture,
                                                                         std::int32_t duration, bool sync) {
    if (!target || !target->GetAbstractState(NStateGetMethod::CURRENT).HasComponent<CSpriteAnimationCtrl>()) {
        ReportCheck("state.HasComponent<CSpriteAnimationCtrl>()", "Create");
        return nullptr;
    }
    // The name decides more than the label: GetShaderFile picks the fragment source by it, and it
    // has to be one of these two or no program is built.
    auto effect = std::make_shared<NShader_ImageTransition>(alpha_texture.empty() ? kCrossFade : kAlphaWipe);
    effect->SetTarget(target);
    effect->dest_texture_name_in_images = destination;
    effect->alpha_texture_name_in_images = alpha_texture;
    // A duration of 0 makes the first Update that gets past the base check finish the transition.
    effect->duration_ms = CoreHelper::IsPlayMode() ? duration : 0;
    effect->passed_ms = 0;
    // Init comes before the wait, so a transition that cannot start never leaves the parser
    // waiting for its end.
    if (!effect->Init()) return nullptr;
    if (sync && !effect->BeginWait("Create")) return nullptr;
    return effect;
}

std::string NShader_ImageTransition::GetShaderFile(const std::wstring& name) {
    if (name == kCrossFade) return std::string(kTransitionHead) + std::string(kCrossFadeMain);
    if (name == kAlphaWipe) return std::string(kTransitionHead) + std::string(kAlphaWipeMain);
    ReportCheck("false", "GetShaderFile");
    return {};
}

// The old program is dropped first, so after a failure m_shaderfile is null and not a program for
// some earlier state. UpdateShaderVars relies on this being the place that fills m_shaderfile when
// it casts the pointer.
bool NShader_ImageTransition::create_shader() {
    m_shaderfile.reset();
    const std::string source = GetShaderFile(m_name);
    if (source.empty()) return false;
    auto program = std::make_shared<NShader_ImageTransitionImpl>(m_name, source);
    if (!program->ok()) return false;
    m_shaderfile = std::move(program);
    return true;
}

// The names are kept as the line that started the transition expanded them, and so are saved:
// they are never expanded again, or a value that held "{{...}}" would name another file.
bool NShader_ImageTransition::Init() {
    if (!create_shader()) return false;
    const std::shared_ptr<Texture> destination = FindExpandedNamedImage(dest_texture_name_in_images);
    if (!destination) return false;
    if (!m_target) {
        ReportCheck("m_target", "Init");
        return false;
    }
    auto* picture = m_target->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CSpriteAnimationCtrl>();
    const std::optional<TextureInfo> current = picture ? picture->GetCurrentTextureInfo_Optional() : std::nullopt;
    if (!current || !current->texture) {
        ReportCheck("texture_info", "Init");
        return false;
    }
    const CoreMath::Vector2<int> source_size = current->texture->getSize();
    const CoreMath::Vector2<int> dest_size = destination->getSize();
    // Both pictures are sampled with the same uv, so only equal pixel sizes line up: 800 x 600
    // against 800 x 601 is refused.
    if (source_size == dest_size) return true;
    KMR_LOG_ERROR(L"source texture size: {} x {} != dest texture size: {} x {}", source_size.x(), source_size.y(),
                  dest_size.x(), dest_size.y());
    return false;
}

// Returns true once the transition has ended, after OnFinish has run.
bool NShader_ImageTransition::Update(float dt) {
    // A restored transition stands still until its target exists again.
    if (!NShader::Update(dt)) return false;
    passed_ms = AdvanceTransitionMs(passed_ms, dt);
    // Outside play mode or while skipping, the counter jumps just past the end: a duration of 1000
    // gives 1001. At the largest integer the + 1 would overflow, so the duration itself is used;
    // being equal, it still passes the test below.
    if (!CoreHelper::IsPlayMode() || IsSkipping()) passed_ms = duration_ms < std::numeric_limits<std::int32_t>::max() ? duration_ms + 1 : duration_ms;
    if (passed_ms < duration_ms) return false;
    OnFinish();
    return true;
}

// Sends the object's present state to the program, so a colour or picture that changes during the
// transition is followed.
void NShader_ImageTransition::UpdateShaderVars() {
    if (!m_target) {
        // Reported once: the drawer asks every frame.
        if (!_reported_missing_target) {
            _reported_missing_target = true;
            ReportCheck("m_target", "UpdateShaderVars");
        }
        return;
    }
    auto* program = static_cast<NShader_ImageTransitionImpl*>(m_shaderfile.get());
    // Null once OnFinish has dropped the program; there is nothing left to feed.
    if (!program) return;
    NState_Abstract& state = m_target->GetAbstractState(NStateGetMethod::CURRENT);
    program->SetTimePassedFraction(ProgressFraction(passed_ms, duration_ms));
    if (const CColour* colour = state.FindComponent<CColour>()) {
        // Channels go from 0..255 to the shader's 0..1, so an alpha of 128 becomes about 0.502.
        const CoreMath::Colour c = colour->GetColourWorld();
        program->setColour({c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f});
    }
    if (auto* picture = state.FindComponent<CSpriteAnimationCtrl>()) {
        const std::optional<TextureInfo> current = picture->GetCurrentTextureInfo_Optional();
        if (current && current->texture) {
            if (platform::gl::Texture2D* texture = current->texture->getTextureToRender()) program->bindTexture(*texture);
        }
    }
    // Looked up by name here because a restored transition carries only the names. When the lookup
    // finds nothing, the call is skipped.
    if (std::shared_ptr<Texture> destination = FindExpandedNamedImage(dest_texture_name_in_images)) {
        program->SetExtraTexture(kDestinationUnit, std::move(destination));
    }
    // The cross-fade has no alpha name and leaves this unit alone.
    if (!alpha_texture_name_in_images.empty()) {
        if (std::shared_ptr<Texture> alpha = FetchExpandedImagesFile(alpha_texture_name_in_images)) {
            program->SetExtraTexture(kAlphaUnit, std::move(alpha));
        }
    }
}

// The destination is loaded in the same call that drops the program, so no draw falls between them
// and shows the old picture again.
void NShader_ImageTransition::OnFinish() {
    if (!m_target) {
        ReportCheck("m_target", "OnFinish");
    } else if (auto* picture =
                   m_target->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CSpriteAnimationCtrl>()) {
        picture->loadExpandedTextureFromFile(dest_texture_name_in_images);
        m_shaderfile.reset();
    }
    // Released even without a target: the line must not wait for a change that cannot come.
    ReleaseParserWait(sync_cmd, src_script_idx);
}

// CreateFromData reads these same element and attribute names; a change here must be made there
// too, and existing saves would no longer match.
void NShader_ImageTransition::SaveToData(pugi::xml_node& parent) {
    pugi::xml_node node = parent.append_child("NShader_ImageTransition");
    SaveBaseToData(node);
    node.append_attribute("dest_texture_name_in_images") = NHelper::WStringToUtf8(dest_texture_name_in_images).c_str();
    node.append_attribute("alpha_texture_name_in_images") = NHelper::WStringToUtf8(alpha_texture_name_in_images).c_str();
    SaveTimedToData(node);
}

std::unique_ptr<NShader> NShader_ImageTransition::CreateFromData(const pugi::xml_node& node) {
    const std::optional<std::wstring> name = RestoredName(node, "NShader_ImageTransition");
    if (!name) return nullptr;
    auto effect = std::make_unique<NShader_ImageTransition>(*name);
    effect->InitBaseFromData(node);
    effect->dest_texture_name_in_images = NHelper::Utf8ToWString(node.attribute("dest_texture_name_in_images").as_string());
    effect->alpha_texture_name_in_images = NHelper::Utf8ToWString(node.attribute("alpha_texture_name_in_images").as_string());
    // Both names come from the save, so they are checked before the program is built; one refused
    // name gives up the whole transition.
    if (!SavedEffectImageAllowed(*name, "dest_texture_name_in_images", effect->dest_texture_name_in_images) ||
        !SavedEffectImageAllowed(*name, "alpha_texture_name_in_images", effect->alpha_texture_name_in_images)) {
        return nullptr;
    }
    effect->LoadTimedFromData(node);
    // Init is not run here, so the destination is first needed by UpdateShaderVars or OnFinish.
    if (!effect->create_shader()) {
        ReportCheck("obj->create_shader()", "CreateFromData");
        return nullptr;
    }
    return effect;
}

} // namespace kmr
