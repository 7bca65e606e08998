#pragma once
// Registers the saved-element loaders of every effect type with NShader, so a saved effect can
// be rebuilt by the scene, which does not know the types above it. Engine thread only.

namespace kmr {

// Idempotent; the object factory calls it before loading, tests may call it directly.
void RegisterShaderLoaders();

} // namespace kmr
