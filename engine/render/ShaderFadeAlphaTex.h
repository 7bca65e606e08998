#pragma once
// NShader_FadeAlphaTex: fades an image (or, with no target, the whole screen as the render
// manager's post shader) in or out through a greyscale alpha texture. A threshold sweeps from 0
// to 1 over the duration; a pixel shows (fade-in) or vanishes (fade-out) as the threshold passes
// the alpha texture's red value there, across a soft band `vague` wide. Dark parts go first.
//
//   auto fade = NShader_FadeAlphaTex::CreateFadein(obj, L"rule/wipe.png", 0.1f, 1000, false);
//   obj_shaders.SetShader(fade, {});
//
// Outside play mode a fade has no duration and ends on its first update. The end of a fade-out
// on an object makes it transparent and destroys it. Engine thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "render/ShaderTimedEffect.h"

namespace kmr {

// The soft band [g_min, g_max] at progress t (0..1): width `vague`, moving from [-vague, 0] to
// [1, 1 + vague], so at 0 every alpha value lies at or above it and at 1 at or below it.
struct FadeBand {
    float g_min = 0.0f;
    float g_max = 0.0f;
};
FadeBand FadeBandAt(float t, float vague);
// passed_ms after one update of dt: the first update of a fade (nothing passed yet) counts at
// most 1 ms however long its frame was; never negative.
float AdvanceFadeMs(float passed_ms, float dt);

class NShader_FadeAlphaTex : public NShader_TimedEffect<float> {
public:
    static constexpr const wchar_t* kFadeIn = L"vn_fadein_alpha";
    static constexpr const wchar_t* kFadeOut = L"vn_fadeout_alpha";

    explicit NShader_FadeAlphaTex(std::wstring name) : NShader_TimedEffect(std::move(name)) {}

    // `target` may be null (a screen fade). `alpha_texture` is a file under "Images/" named as its
    // command expanded it. `sync`: the current parser, in TRY_WAIT_CMDFIN, waits
    // for the end. Empty after the error "NShader_FadeAlphaTex CreateFadein failed" (or
    // "... CreateFadeout failed") when the alpha texture, the program or the wait cannot be had.
    static std::shared_ptr<NShader_FadeAlphaTex> CreateFadein(NObj* target, const std::wstring& alpha_texture,
                                                             float vague, std::int32_t duration_ms, bool sync);
    static std::shared_ptr<NShader_FadeAlphaTex> CreateFadeout(NObj* target, const std::wstring& alpha_texture,
                                                              float vague, std::int32_t duration_ms, bool sync);

    bool Init(NObj* target, const std::wstring& alpha_texture, float vague, std::int32_t duration_ms, bool sync);
    // Builds the program the name selects; false (no program) for a name that selects none.
    bool create_shader();
    // The fragment stage of "vn_fadein_alpha" or "vn_fadeout_alpha"; otherwise empty after the
    // failed check "false".
    static std::string GetShaderFile(const std::wstring& name);

    void SaveToData(pugi::xml_node& parent) override;
    bool Update(float dt) override;
    void UpdateShaderVars() override;
    void OnFinish() override;
    // Null after a failed check for another element name or a name that selects no program.
    static std::unique_ptr<NShader> CreateFromData(const pugi::xml_node& node);

    // The fade's progress 0..1 (a fade without duration is done).
    float Progress() const;

    std::wstring alpha_texture_name_in_images;
    float vague = 0.0f;
};

} // namespace kmr
