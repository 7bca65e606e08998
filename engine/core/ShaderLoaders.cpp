/*
 * Hands NShader one CreateFromData function per effect type, each under its saved element name; a
 * process-wide flag makes later calls return at once.
 */
#include "core/ShaderLoaders.h"

#include "render/ShaderAlphaMask.h"
#include "render/ShaderFadeAlphaTex.h"
#include "render/ShaderImageTransition.h"
#include "render/ShaderUserCustom.h"
#include "scene/Shader.h"

namespace kmr {

void RegisterShaderLoaders() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // One line per effect type: NShader::SetLoader("<saved element>", &<Type>::CreateFromData);
    NShader::SetLoader("NShader_AlphaMask", &NShader_AlphaMask::CreateFromData);
    // The string is the element name used in saves, so it must stay the same even if the class is
    // renamed.
    NShader::SetLoader("NShader_FadeAlphaTex", &NShader_FadeAlphaTex::CreateFromData);
    NShader::SetLoader("NShader_ImageTransition", &NShader_ImageTransition::CreateFromData);
    NShader::SetLoader("NShader_UserCustom", &NShader_UserCustom::CreateFromData);
}

} // namespace kmr
