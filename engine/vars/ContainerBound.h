#pragma once
// The most elements one list or map built by a built-in function may hold, nested values counted
// too. "kmCreateVarList(2000000000)" grew to gigabytes before anything could refuse it; a built-in
// now refuses a result past the bound with an error naming it. Set from the setting
// "MaxContainerElements" of settings.xml at the settings load; engine thread only.

#include <cstddef>

namespace kmr {

inline constexpr std::size_t kDefaultMaxContainerElements = 1'000'000;

void SetMaxContainerElements(std::size_t count);
std::size_t MaxContainerElements();

} // namespace kmr
