#include "state/ShaderLoaders.h"

#include "render/ShaderAlphaMask.h"
#include "scene/Shader.h"

namespace kmr {

void RegisterShaderLoaders() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // One line per effect type: NShader::SetLoader("<saved element>", &<Type>::CreateFromData);
    NShader::SetLoader("NShader_AlphaMask", &NShader_AlphaMask::CreateFromData);
}

} // namespace kmr
