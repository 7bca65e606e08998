#include "state/ShaderLoaders.h"

#include "scene/Shader.h"

namespace kmr {

void RegisterShaderLoaders() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    // One line per effect type: NShader::SetLoader("<saved element>", &<Type>::CreateFromData);
}

} // namespace kmr
