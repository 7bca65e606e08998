#pragma once
// The names blendMode reads for blend factors and equations, as GL enumerant values. Engine
// thread only (an unknown name is logged).

#include <cstdint>
#include <string>

namespace kmr::NCommands {

// "Zero", "One", "SrcColor", "OneMinusSrcColor", "SrcAlpha", "OneMinusSrcAlpha", "DstAlpha",
// "OneMinusDstAlpha", "DstColor", "OneMinusDstColor" (exact text). Anything else is GL_ZERO,
// with a warning naming the token: an object blended with ZERO, ZERO vanishes.
std::uint32_t BlendFactorFromName(const std::wstring& name);
// "Add", "Subtract", "ReverseSubtract" (exact text). Anything else is GL_FUNC_ADD, with a warning.
std::uint32_t BlendEquationFromName(const std::wstring& name);

} // namespace kmr::NCommands
