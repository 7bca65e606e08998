#pragma once
// A fixed blend state: OpenGL ES blend factors and equations for the colour and the alpha
// channels, applied by the render manager (glBlendFuncSeparate / glBlendEquationSeparate).
// The enum values are spelled out so that this header needs no GL include.

#include <cstdint>

struct BlendMode {
    // GL enum values used by the constants below.
    static constexpr std::uint32_t kZero = 0;                  // GL_ZERO
    static constexpr std::uint32_t kOne = 1;                   // GL_ONE
    static constexpr std::uint32_t kSrcAlpha = 0x0302;         // GL_SRC_ALPHA
    static constexpr std::uint32_t kOneMinusSrcAlpha = 0x0303; // GL_ONE_MINUS_SRC_ALPHA
    static constexpr std::uint32_t kDstColor = 0x0306;         // GL_DST_COLOR
    static constexpr std::uint32_t kFuncAdd = 0x8006;          // GL_FUNC_ADD

    constexpr BlendMode() = default;
    constexpr BlendMode(std::uint32_t rgbSrc, std::uint32_t rgbDst, std::uint32_t rgbEq, std::uint32_t alphaSrc,
                        std::uint32_t alphaDst, std::uint32_t alphaEq)
        : rgbSrcFactor(rgbSrc), rgbDstFactor(rgbDst), rgbEquation(rgbEq), alphaSrcFactor(alphaSrc),
          alphaDstFactor(alphaDst), alphaEquation(alphaEq) {}
    // The same factors and equation for colour and alpha.
    constexpr BlendMode(std::uint32_t srcFactor, std::uint32_t dstFactor, std::uint32_t equation)
        : BlendMode(srcFactor, dstFactor, equation, srcFactor, dstFactor, equation) {}

    friend constexpr bool operator==(const BlendMode&, const BlendMode&) = default;

    // The default equals kBlendModeNormal.
    std::uint32_t rgbSrcFactor = kSrcAlpha;
    std::uint32_t rgbDstFactor = kOneMinusSrcAlpha;
    std::uint32_t rgbEquation = kFuncAdd;
    std::uint32_t alphaSrcFactor = kOne;
    std::uint32_t alphaDstFactor = kOneMinusSrcAlpha;
    std::uint32_t alphaEquation = kFuncAdd;
};

// One instance each in the whole program, constant-initialised so that no static initialiser of
// another file can see them unset. Script keywords: "BlendAlpha", "BlendAdd", "BlendMultiply",
// "BlendNone".
inline constexpr BlendMode kBlendModeNormal{BlendMode::kSrcAlpha, BlendMode::kOneMinusSrcAlpha, BlendMode::kFuncAdd,
                                            BlendMode::kOne, BlendMode::kOneMinusSrcAlpha, BlendMode::kFuncAdd};
inline constexpr BlendMode kBlendModeAdd{BlendMode::kSrcAlpha, BlendMode::kOne, BlendMode::kFuncAdd,
                                         BlendMode::kOne, BlendMode::kOne, BlendMode::kFuncAdd};
inline constexpr BlendMode kBlendModeMultiply{BlendMode::kDstColor, BlendMode::kZero, BlendMode::kFuncAdd};
inline constexpr BlendMode kBlendModeReplace{BlendMode::kOne, BlendMode::kZero, BlendMode::kFuncAdd};
