#pragma once
// What the scene reads of the current novel state (its top objects, the automatic mask, the text
// read method) without depending on it. The core registers the state's hooks while it exists
// (state/SysVarsSeams.cpp); a missing hook, or one that finds no current state, means "nothing
// there": no top objects, no automatic mask, no skipping. Plain function pointers, since the
// object manager asks for the top objects in every phase of every tick. Engine thread only.

#include <memory>
#include <string>

namespace kmr {

class NObj;

// The top objects of a novel state that the scene walks, ticks or searches.
enum class SceneTopSlot : unsigned char { Root, Camera, Backlog, MouseCursor, ControlledObj };

struct SceneStateHooks {
    // The slot in the current novel state, as stored (it may be empty); null without one.
    const std::shared_ptr<NObj>* (*topObject)(SceneTopSlot slot) = nullptr;
    // The mask that new objects take on, at the current line: false when it is off or there is
    // no system state; otherwise the mask's name and whether it is inverted.
    bool (*autoApplyMask)(std::wstring& maskName, bool& inverse) = nullptr;
    // Whether the current text read method is skipping; false without a system state.
    bool (*skippingText)() = nullptr;
};

// The installed hooks; reset with = {} between tests.
SceneStateHooks& GetSceneStateHooks();

// The object in the slot of the current novel state; empty without one.
std::shared_ptr<NObj> SceneTopObject(SceneTopSlot slot);

} // namespace kmr
