#pragma once
// NShader_ImageTransition: changes an image object's picture into a destination over a duration,
// by a cross-fade ("vn_imageTransition") or, with an alpha texture, by a per-pixel switch that
// follows the texture's red value ("vn_imageTransition_alpha", no soft edge). At its end the
// object's picture component loads the destination, so the object keeps the new picture. The
// destination is an image under "Images/" or the name of an animation definition (its first
// image), of the same pixel size as the current picture. Engine thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "render/ShaderTimedEffect.h"

namespace kmr {

// Whole milliseconds after one update of dt: the first update (nothing passed yet) counts at
// most 1, later ones dt truncated (a 16.7 ms frame adds 16).
std::int32_t AdvanceTransitionMs(std::int32_t passed_ms, float dt);

class NShader_ImageTransition : public NShader_TimedEffect<std::int32_t> {
public:
    static constexpr const wchar_t* kCrossFade = L"vn_imageTransition";
    static constexpr const wchar_t* kAlphaWipe = L"vn_imageTransition_alpha";

    explicit NShader_ImageTransition(std::wstring name) : NShader_TimedEffect(std::move(name)) {}

    // Empty (after a failed check or an error) when the target has no picture component, the
    // destination is missing or of another size, or the wait cannot be set up.
    static std::shared_ptr<NShader_ImageTransition> Create(NObj* target, const std::wstring& destination,
                                                          const std::wstring& alpha_texture, std::int32_t duration_ms,
                                                          bool sync);
    // Builds the program and checks the destination against the target's current picture.
    bool Init();
    // The fragment stage of the two effect names; otherwise empty after the failed check "false".
    static std::string GetShaderFile(const std::wstring& name);

    void SaveToData(pugi::xml_node& parent) override;
    bool Update(float dt) override;
    void UpdateShaderVars() override;
    void OnFinish() override;
    // Null after a failed check for another element name or a name that selects no program.
    // The target is known by name only here, so the size check waits for the creation path.
    static std::unique_ptr<NShader> CreateFromData(const pugi::xml_node& node);

    std::wstring dest_texture_name_in_images;
    std::wstring alpha_texture_name_in_images;

private:
    bool create_shader();

    bool _reported_missing_target = false;
};

} // namespace kmr
