/*
 * Fades an image in or out in the pattern of a second picture, whose red channel decides when each
 * pixel changes. Init checks the picture, builds the program and, last of all, may put the script
 * parser on hold. Update advances the time and finishes the effect, while UpdateShaderVars turns
 * the progress into a band of two thresholds that the fragment stage compares with the red value.
 * OnFinish releases the parser and, after a fade-out, destroys the target.
 */
#include "render/ShaderFadeAlphaTex.h"

#include <cmath>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "render/ShaderEffectSupport.h"
#include "render/Texture.h"
#include "runtime/CoreHelper.h"
#include "scene/Colour.h"
#include "scene/Obj.h"
#include "scene/State_Abstract.h"

namespace kmr {

using namespace shader_effect;

namespace {

// The first line stays a comment: the program wrapper puts the version line in front.
constexpr std::string_view kFadeHead = R"(//#version 100
precision mediump float;
uniform float g_min;
uniform float g_max;
uniform sampler2D texture_original;
uniform sampler2D var0;
in vec4 v_texCoords;
in vec4 v_colour;
out vec4 FragColor;
void main() {
    vec2 uv = v_texCoords.xy;
    FragColor = v_colour * texture(texture_original, uv);
    float a = texture(var0, uv).r;
    // Equal edges leave smoothstep undefined; a band of no width is a hard step at the threshold.
    float s = g_max > g_min ? smoothstep(g_min, g_max, a) : step(g_min, a);
)";

// Unit 0 belongs to the image being drawn. The sampler "var0" and the texture set in
// UpdateShaderVars must both use this unit.
constexpr int kAlphaTextureUnit = 1;

class NShader_FadeAlphaTexImpl : public NShader_EffectImpl {
public:
    NShader_FadeAlphaTexImpl(std::wstring name, std::string_view fragment_source)
        : NShader_EffectImpl(std::move(name), fragment_source) {
        if (!ok()) return;
        SetSamplerUnit("var0", kAlphaTextureUnit);
        _g_min = uniformLocation("g_min");
        _g_max = uniformLocation("g_max");
    }
    void SetBand(const FadeBand& band) {
        setUniform(_g_min, band.g_min);
        setUniform(_g_max, band.g_max);
    }

private:
    // -1 is GL's location for a uniform that does not exist; both keep it when the program fails
    // to build.
    int _g_min = -1;
    int _g_max = -1;
};

std::shared_ptr<NShader_FadeAlphaTex> CreateFade(const wchar_t* name, const char* error, NObj* target,
                                                 const std::wstring& alpha_texture, float vague,
                                                 std::int32_t duration_ms, bool sync) {
    auto fade = std::make_shared<NShader_FadeAlphaTex>(name);
    // On failure the effect is dropped here. No parser can be left on hold by it, because the wait
    // is the last step of Init.
    if (fade->Init(target, alpha_texture, vague, duration_ms, sync)) return fade;
    KMR_LOG_ERROR("{}", error);
    return nullptr;
}

} // namespace

// The band is vague wide and slides from just below 0 to just above 1, so the fade starts and ends
// with no pixel half done. With vague 0.5 it runs from {-0.5, 0} at t = 0 through {0.25, 0.75} at
// t = 0.5 to {1, 1.5} at t = 1. With vague 0 both edges equal t and the shader takes its hard
// step.
FadeBand FadeBandAt(float t, float vague) { return {t * (1.0f + vague) - vague, t * (1.0f + vague)}; }

float AdvanceFadeMs(float passed_ms, float dt) {
    // The first step counts for at most 1 ms, so a long frame at the start does not swallow part
    // of the fade: steps of 40 and 16 ms give 1 and then 17. The lower limit keeps a negative step
    // from taking the time below 0.
    const float step = passed_ms == 0.0f ? std::min(dt, 1.0f) : dt;
    return std::max(passed_ms + step, 0.0f);
}

std::shared_ptr<NShader_FadeAlphaTex> NShader_FadeAlphaTex::CreateFadein(NObj* target, const std::wstring& alpha_texture,
                                                                         float vague, std::int32_t duration_ms, bool sync) {
    return CreateFade(kFadeIn, "NShader_FadeAlphaTex CreateFadein failed", target, alpha_texture, vague, duration_ms, sync);
}

std::shared_ptr<NShader_FadeAlphaTex> NShader_FadeAlphaTex::CreateFadeout(NObj* target, const std::wstring& alpha_texture,
                                                                          float vague, std::int32_t duration_ms, bool sync) {
    return CreateFade(kFadeOut, "NShader_FadeAlphaTex CreateFadeout failed", target, alpha_texture, vague, duration_ms,
                      sync);
}

bool NShader_FadeAlphaTex::Init(NObj* target, const std::wstring& alpha_texture, float vague_width,
                                std::int32_t duration, bool sync) {
    SetTarget(target);
    alpha_texture_name_in_images = alpha_texture;
    vague = vague_width;
    // Outside play mode the duration is 0, which makes the progress 1 at once.
    duration_ms = CoreHelper::IsPlayMode() ? static_cast<float>(duration) : 0.0f;
    passed_ms = 0.0f;
    sync_cmd = false;
    if (!alpha_texture.empty()) {
        // Fetched here so that a missing picture refuses the fade when it is created. The texture
        // is not kept: UpdateShaderVars fetches it again by name.
        const std::shared_ptr<Texture> texture = FetchExpandedImagesFile(alpha_texture);
        if (!texture) return false;
        texture->getTextureToRender();
    }
    if (!create_shader()) return false;
    // Last, so that a fade that cannot be made never leaves a parser waiting.
    return !sync || BeginWait("Init");
}

std::string NShader_FadeAlphaTex::GetShaderFile(const std::wstring& name) {
    // The value s is 1 above the band and 0 below it, and the band rises, so pixels with a low red
    // value change first in both directions. At t = 0.5 and vague 0.5, a red value of 0.5 gives s
    // = 0.5 and half the alpha either way; 0.2 is already fully shown by a fade-in and gone in a
    // fade-out.
    if (name == kFadeIn) return std::string(kFadeHead) + "    FragColor.a *= 1.0 - s;\n}\n";
    if (name == kFadeOut) return std::string(kFadeHead) + "    FragColor.a *= s;\n}\n";
    ReportCheck("false", "GetShaderFile");
    return {};
}

bool NShader_FadeAlphaTex::create_shader() {
    const std::string source = GetShaderFile(m_name);
    if (source.empty()) {
        // A failure also drops an earlier program, so UpdateShaderVars finds null and writes
        // nothing.
        m_shaderfile.reset();
        return false;
    }
    auto program = std::make_shared<NShader_FadeAlphaTexImpl>(m_name, source);
    if (!program->ok()) {
        m_shaderfile.reset();
        return false;
    }
    m_shaderfile = std::move(program);
    return true;
}

float NShader_FadeAlphaTex::Progress() const { return ProgressFraction(passed_ms, duration_ms); }

bool NShader_FadeAlphaTex::Update(float dt) {
    NShader::Update(dt);
    passed_ms = AdvanceFadeMs(passed_ms, dt);
    // The end test compares the band's upper edge with its final place: with vague 0.5 the fade is
    // over when that edge reaches 1.5, which is when t reaches 1.
    const float t = Progress();
    // A screen fade keeps its full length while skipping; only fades on objects jump to the end.
    const bool ended = (vague + 1.0f) * t >= vague + 1.0f || !CoreHelper::IsPlayMode() || (IsSkipping() && m_target);
    if (!ended) return false;
    OnFinish();
    return true;
}

void NShader_FadeAlphaTex::UpdateShaderVars() {
    auto* program = static_cast<NShader_FadeAlphaTexImpl*>(m_shaderfile.get());
    if (!program) return;
    program->SetBand(FadeBandAt(Progress(), vague));
    if (alpha_texture_name_in_images.empty()) return;
    // Through the texture manager's cache; a texture gone missing leaves the unit as it was.
    if (std::shared_ptr<Texture> texture = FetchExpandedImagesFile(alpha_texture_name_in_images)) {
        // Replaces the entry for this unit and keeps the texture held for the draws until the next
        // update.
        program->SetExtraTexture(kAlphaTextureUnit, std::move(texture));
    }
}

void NShader_FadeAlphaTex::OnFinish() {
    // Comes before the early return, because a fade-in or a fade without a target may hold the
    // parser too.
    ReleaseParserWait(sync_cmd, src_script_idx);
    if (!m_target || m_name != kFadeOut) return;
    NState_Abstract& state = m_target->GetAbstractState(NStateGetMethod::CURRENT);
    if (CColour* colour = state.FindComponent<CColour>()) {
        CoreMath::Colour faded = colour->GetColour();
        // Once the fade's program no longer hides it, the object would show with its own alpha
        // again; 0 keeps it invisible if it is still drawn.
        faded.a = 0.0f;
        colour->SetColour(faded);
    }
    m_target->Destroy();
}

void NShader_FadeAlphaTex::SaveToData(pugi::xml_node& parent) {
    pugi::xml_node node = parent.append_child("NShader_FadeAlphaTex");
    SaveBaseToData(node);
    node.append_attribute("alpha_texture_name_in_images") = NHelper::WStringToUtf8(alpha_texture_name_in_images).c_str();
    node.append_attribute("vague") = vague;
    SaveTimedToData(node);
}

std::unique_ptr<NShader> NShader_FadeAlphaTex::CreateFromData(const pugi::xml_node& node) {
    const std::optional<std::wstring> name = RestoredName(node, "NShader_FadeAlphaTex");
    if (!name) return nullptr;
    auto fade = std::make_unique<NShader_FadeAlphaTex>(*name);
    fade->InitBaseFromData(node);
    fade->alpha_texture_name_in_images = NHelper::Utf8ToWString(node.attribute("alpha_texture_name_in_images").as_string());
    // Tested before the effect can be handed out, as the first UpdateShaderVars would open the
    // file of that name. The picture itself is not fetched here, so a missing one does not refuse
    // the load, unlike in Init.
    if (!SavedEffectImageAllowed(*name, "alpha_texture_name_in_images", fade->alpha_texture_name_in_images)) {
        return nullptr;
    }
    // A missing attribute reads as 0, which is a fade with a hard edge.
    fade->vague = node.attribute("vague").as_float();
    fade->LoadTimedFromData(node);
    if (!fade->create_shader()) {
        ReportCheck("obj->create_shader()", "CreateFromData");
        return nullptr;
    }
    return fade;
}

} // namespace kmr
