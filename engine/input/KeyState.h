#pragma once
// The state of an engine key in the current input frame. The numbers are stored in saved key
// triggers, so they never change.

#include <cstdint>

namespace kmr {

enum class KeyState : std::uint8_t { down = 0, pressed_start = 1, pressed = 2, up = 3, none = 4 };

// "down", "pressed_start", "pressed", "up", "none"; "unknown" for any other value.
const wchar_t* KeyStateName(KeyState state);

} // namespace kmr
