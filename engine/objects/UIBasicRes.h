#pragma once
// The default pictures and sounds of touchable things (buttons, track bars, the backlog's
// buttons): what the "touchableRes" command sets in the system state and those objects read.

#include <string>

namespace kmr {

struct UIBasicRes {
    std::wstring image_untouched;
    std::wstring image_touched;
    std::wstring image_clicked;
    std::wstring sound_touched;
    std::wstring sound_clicked;
    std::wstring image_highlighted;
    std::wstring image_disabled;

    bool operator==(const UIBasicRes&) const = default;
};

} // namespace kmr
