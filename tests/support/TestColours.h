#pragma once
// The colours the drawing tests paint with and look for, named once for every test file.

#include "foundation/Colour.h"

namespace kmr::test {

inline constexpr CoreMath::Colour kRed{255, 0, 0, 255};
inline constexpr CoreMath::Colour kGreen{0, 255, 0, 255};
inline constexpr CoreMath::Colour kBlue{0, 0, 255, 255};
inline constexpr CoreMath::Colour kWhite{255, 255, 255, 255};
inline constexpr CoreMath::Colour kBlack{0, 0, 0, 255};
inline constexpr CoreMath::Colour kYellow{255, 255, 0, 255};
// Every channel zero: nothing drawn.
inline constexpr CoreMath::Colour kTransparent{0, 0, 0, 0};

} // namespace kmr::test
