#pragma once
// NShader_AlphaMask: a shader effect that draws its target image through a mask object's alpha.
// The mask's alpha, mapped onto the target through both objects' world-view-projection
// matrices, scales the target's alpha: "vn_alphaMask" shows the target only where the mask is
// opaque (and nothing outside the mask's rectangle), "vn_alphaMask_inverse" cuts the mask's
// shape out of it. The mode is fixed by the effect's name; the effect ends by itself once its
// mask object is no longer alive. Particle emitters give every new particle a copy of theirs.
//
//   auto effect = NShader_AlphaMask::Create(&target, mask, 0);   // null when refused
//   target_state.GetComponent<CShaderCtrl>()->SetShader(effect, {});
//
// Engine thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "render/ShaderMaskedSpriteImpl.h"
#include "scene/Shader.h"

namespace kmr {

class Texture;

// The effect's program: the shared sprite vertex stage and a mask fragment stage that samples
// the target on unit 0 and the mask on unit 1 ("target_tex", "mask_tex"). It shares the mask
// uniforms and their setters of the maskable sprite programs; its mode is fixed by its source.
// Each effect builds its own.
class NShader_AlphaMaskImpl : public NShader_MaskedSpriteImpl {
public:
    NShader_AlphaMaskImpl(std::wstring name, std::string_view fragment_source);

    static constexpr int kTargetUnit = 0;
    static constexpr int kMaskUnit = 1;

    // Binds the drawn image to unit 0 and the mask image to unit 1 again: another pass of the
    // same draw (a frame copied out of a sheet, another effect of the chain) may have used
    // unit 1 since the effect's values were written.
    NShader_SpriteImpl& bindTexture(platform::gl::Texture2D& texture) override;
    // The mask image bound at every draw; null binds none.
    void SetMaskImage(std::shared_ptr<Texture> image) { _mask_image = std::move(image); }

    const std::wstring& GetName() const { return _name; }

private:
    std::wstring _name;
    std::shared_ptr<Texture> _mask_image;
};

class NShader_AlphaMask : public NShader {
public:
    static constexpr const wchar_t* kMultiplyName = L"vn_alphaMask";
    static constexpr const wchar_t* kInverseName = L"vn_alphaMask_inverse";

    explicit NShader_AlphaMask(std::wstring name);
    ~NShader_AlphaMask() override;

    // A new effect on the target through the mask: "vn_alphaMask" for apply type 0, else
    // "vn_alphaMask_inverse". Null after the failed check "target" or "mask" when either is
    // missing, and after the error "NShader_AlphaMask cannot apply to target: {}" for a target
    // without a picture, renderable, colour and transform.
    static std::shared_ptr<NShader_AlphaMask> Create(NObj* target, const std::shared_ptr<NObj>& mask,
                                                     std::int32_t apply_type);
    // From a saved "NShader_AlphaMask" element; target and mask are found by name on the first
    // update. Null after a failed check for another element or a name that is neither effect
    // name (no program can be built for it).
    static std::unique_ptr<NShader> CreateFromData(const pugi::xml_node& shader_node);
    // The fragment source of the effect name; empty after the failed check "false" for any
    // other name.
    static std::string GetShaderFile(const std::wstring& name);

    // Builds the effect's own program from its name. False when the name selects no source or
    // the program does not build. Without a GL context (tools, headless runs) nothing is built
    // and the effect runs without a program.
    bool create_shader();

    void SaveToData(pugi::xml_node& parent) override;
    // Finds the mask by name when it is known only by name (reported once while none is found;
    // the effect stays and tries again). True, ending the effect, once the mask object is not
    // alive, or when the effect has no mask at all.
    bool Update(float delta_ms) override;
    // Writes the target's colour, both images and both matrices into the program; nothing
    // without a program, a target and a found mask with pictures.
    void UpdateShaderVars() override;
    void OnFinish() override;

    const std::shared_ptr<NObj>& GetMask() const { return m_mask; }
    const std::wstring& GetMaskName() const { return mask_name; }
    std::int32_t GetApplyType() const { return apply_type; }

private:
    std::shared_ptr<NObj> m_mask;
    std::wstring mask_name;
    std::int32_t apply_type = 0;
    bool _reported_missing_mask = false;
};

} // namespace kmr
