#pragma once
// What the key built-ins (kmKeyFree, kmKeyDown, kmKeyPressed) read of the input manager, which
// lives above the variables: CInputMgr installs the look-up when it is made and removes it when
// it goes. Without one (tool mode has no input manager) the built-ins report that they are not
// available. Engine thread only.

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

// Null removes it.
void SetKeyStateLookup(KeyStateLookup lookup);

} // namespace kmr
