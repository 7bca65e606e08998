#pragma once

#include <string>

namespace kmr {

// A short description of what this build contains, one line per area, for the run script.
std::string DescribeBuild();

} // namespace kmr
