#pragma once
// What the key built-ins (kmKeyFree, kmKeyDown, kmKeyPressed) read of the input manager, which
// lives above the variables: the core's start-up registers the input side's look-up and removes
// it as the input manager goes. Without a look-up, or while its availability answers false (tool
// mode has no input manager), the built-ins report that they are not available. Engine thread
// only.

#include <optional>
#include <string>

namespace kmr {

// An engine key in the current input frame, as the built-ins test it.
struct KeyFrameState {
    bool free = false;     // up or none
    bool down = false;     // went down in this frame
    bool pressed = false;  // held since an earlier frame
};

// Nothing for a name that is no engine key.
using KeyStateLookup = std::optional<KeyFrameState> (*)(const std::wstring& name);

// Whether the look-up has an input frame to read now.
using KeyStateAvailable = bool (*)();

// Null removes it. A null availability means always available.
void SetKeyStateLookup(KeyStateLookup lookup, KeyStateAvailable available = nullptr);

} // namespace kmr
