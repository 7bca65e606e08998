#pragma once
// The novel's system state, one per novel state. For now it holds only what the core's
// novel-state stack needs; each member is copied whole with its novel state.

#include <string>

namespace kmr {

class SysVars {
public:
    // Text appended to the window title.
    std::wstring title_suffix;
};

} // namespace kmr
