#pragma once
// SysVars: the novel's system state, one per novel state (VNState).
//
// Every setting that scripts change while the novel runs, the screen-space stack, the macros,
// key triggers, script events, button groups, touch filters, the current textbox and the
// script variables, grouped into records by concern; code that reads one concern includes
// only its record's header and reaches the current state's record through its CoreHelper
// accessor (state/CurrentState.h). Apart from three plain members, each member is a
// LineTrackVar: a version per script line, so truncating the history to the current line
// rolls the whole system state back together with the scene objects. Members keep the names
// of their saved form.
//
// Copying is member by member with every version; the result shares nothing that a write to
// one could change in the other, except the shader object of shader_auto_applied. Tables and
// lists sit in CopyOnWrite holders, so a new line version or a whole copy shares them until
// one side writes: write through getCurValForWrite().Write().
//
// Engine thread only.

#include <memory>
#include <string>

#include "state/AssetVars.h"
#include "state/DisplayVars.h"
#include "state/InputVars.h"
#include "state/PhysicsVars.h"
#include "state/ReadingVars.h"
#include "state/SaveVars.h"
#include "state/ScreenVars.h"
#include "state/ScriptVars.h"
#include "state/SoundVars.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class NObj;

class SysVars {
public:
    SysVars();
    SysVars(const SysVars&) = default;
    SysVars& operator=(const SysVars&) = default;
    ~SysVars();

    // Truncates every member to the current script line, drops what belongs to screen spaces
    // no longer on the stack and mirrors three settings into system variables. Once per tick;
    // writes no version while nothing changed.
    void EraseFutureVersions();

    // The latest current-textbox name (backlog textbox name), future versions erased first.
    std::wstring GetTextboxName();
    std::wstring GetBacklogTextboxName();
    // The object of type "text" or "textbox" named by GetTextboxName, or null. The textbox
    // type narrows it.
    std::shared_ptr<NObj> GetTextbox();

    // ---- saved form (SysVarsData.cpp) ----
    // Appends the "SysVars" element under the node, written from each member's latest value
    // with every collection sorted by key, so equal states give equal documents. False when a
    // variable could not be written; the others are written all the same.
    bool SaveToData(pugi::xml_node node);
    // A new record built from the node's child "SysVars": each loaded member gets one version
    // at the current line over its default base. Null, after a failed check, when the element
    // is missing or malformed. A saved line runs when a key trigger or event fires, so saves
    // are trusted like the project's own scripts; the dialog script's path must still stay
    // inside the project and macro patterns must compile.
    static std::shared_ptr<SysVars> CreateFromData(pugi::xml_node node);
    // Adds the global variables of the global-variable document (GlobalVarsStore.h) to the
    // latest Variables table in place. A name already there keeps its variable (with an
    // error); a variable without a value stops the load: false after a failed check.
    bool LoadGlobalVars();

    // ---- the records, by concern ----
    ReadingVars reading;  // reading modes, automatic waits, textbox and backlog
    SoundVars sound;      // voices and music
    DisplayVars display;  // the window and drawing
    PhysicsVars physics;  // collisions and walking
    InputVars input;      // key triggers, input locks, button groups, touch filters
    ScreenVars screens;   // the screen-space stack
    ScriptVars script;    // dialog script, error switches, macros, events, user variables
    SaveVars saves;       // saves and rollback points
    AssetVars assets;     // images, made textures, animations, button pictures
};

// The clear command's reset, at the current line: the camera as cameraReset resets it, the key
// triggers of the current screen space, and the display, physics, resource, macro and
// text-wait settings back to their defaults. The screen-space stack, the user variables and
// the triggers of other screen spaces stay. Always true.
bool SysVarsResetForClear();

// The parts of that reset that live above the state, in the order it calls them: the camera
// (made when missing), the key triggers of the current screen space, and the collision checks
// and collider groups. The core installs them while it exists; a missing link is skipped.
struct ClearResetLinks {
    void (*resetCamera)() = nullptr;
    void (*resetKeyTriggers)() = nullptr;
    void (*resetCollisions)() = nullptr;
};
void SetClearResetLinks(ClearResetLinks links);

} // namespace kmr
