#pragma once
// NShader_UserCustom: draws an image object through a fragment stage of the project's own, a
// GLSL ES 3.00 file under "Shaders/" (it brings its own "#version 300 es" line and precision)
// after the engine's sprite vertex stage. The stage may declare:
//   float "time_passed_fraction"  0..1 over the duration, then 1
//   sampler2D "texture_original"  the image being drawn (unit 0)
//   float "var" + i               the i-th value when it is a number ("0.5", "-2", "+3.")
//   sampler2D "var" + i           the i-th value when it names an image or animation definition;
//                                 image values take units 1, 2, ... in their order
// The effect never ends by itself: it stays until the object's shader stack is replaced or
// cleared. Its duration drives the time fraction and releases a waiting script line once.
// Engine thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/ShaderTimedEffect.h"

namespace kmr {

// A shader value as the effect reads it once: a number, or the name of an image.
struct UserShaderValue {
    std::optional<float> number;
    std::wstring image;  // when no number
    int unit = 0;        // the texture unit of an image value
};
// Reads one value: text of the whole form sign? digits ("." digits?)? is a number, anything else
// (".5", "1e3", "glow") an image name. A number beyond the float range gives nothing.
std::optional<UserShaderValue> ReadUserShaderValue(const std::wstring& text);

// Whole milliseconds after one update of dt: the first update (nothing passed yet) counts at
// least 1 ms.
std::int32_t AdvanceUserShaderMs(std::int32_t passed_ms, float dt);

class NShader_UserCustom : public NShader_TimedEffect<std::int32_t> {
public:
    explicit NShader_UserCustom(std::wstring name) : NShader_TimedEffect(std::move(name)) {}

    // Empty when the file cannot be read or built (logged with the file name and the driver's
    // words), a value is refused, or the wait cannot be set up; no parser is then left waiting.
    static std::shared_ptr<NShader_UserCustom> Create(NObj* target, const std::wstring& file,
                                                     const std::vector<std::wstring>& values, std::int32_t duration_ms,
                                                     bool sync);
    // Reads the values and the file and builds the program.
    bool Init();

    void SaveToData(pugi::xml_node& parent) override;
    // Always false: the effect stays on its object.
    bool Update(float dt) override;
    void UpdateShaderVars() override;
    // Releases a waiting parser, once.
    void OnFinish() override;
    static std::unique_ptr<NShader> CreateFromData(const pugi::xml_node& node);

    float TimePassedFraction() const;

    std::wstring shader_filename_in_shaders;
    std::vector<std::wstring> shader_vars;

private:
    std::vector<UserShaderValue> _values;
    // Values whose image is missing, reported once each.
    std::vector<bool> _reported_missing;
};

} // namespace kmr
