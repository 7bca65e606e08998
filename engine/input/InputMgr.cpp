/*
 * Keeps the state of each named key from frame to frame and turns it into script triggers. Events
 * arrive through the Update methods, which map key codes to names and step a small state machine,
 * while EndFrame moves on the keys that no event touched. The dispatch methods queue a function
 * for each key whose state has a trigger, and FireKeyTrigger looks the line up again and runs it.
 * StartFrame and EndFrame must alternate, and event changes that come after a dispatch wait in
 * _after_dispatch for the next StartFrame. Triggers are filed under the screen space on top, and
 * mouse positions pass through the letterbox mapping.
 */
#include "input/InputMgr.h"

#include <SDL2/SDL.h>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/EventFunction.h"
#include "runtime/MyAppAbstract.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "input/Clickable.h"
#include "script/ParseHandler.h"
#include "script/ParserMgr.h"
#include "state/InputVars.h"
#include "state/ScreenVars.h"
#include "state/ScriptVars.h"
#include "state/VNState.h"
#include "vars/KeyStateLookup.h"
#include "vars/VNVar.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

constexpr const char* kCollectFile = "Code/88.Managers/InputMgr/InputMgr_collect";

void ReportCheck(const char* condition, const char* function) {
    ReportFailedCheck(condition, kCollectFile, __LINE__, function, std::string());
}

// The key built-ins' view of the current frame (vars/KeyStateLookup.h).
std::optional<KeyFrameState> LookUpKeyState(const std::wstring& name) {
    if (!CInputMgr::Exists()) return std::nullopt;
    const KeyStateReport report = CInputMgr::GetInstance().GetKeyStateReport(name);
    if (!report.found) return std::nullopt;
    KeyFrameState state;
    // The three flags exclude one another, and pressed_start sets none of them: a key on its way
    // from down to pressed reads false for all three.
    state.free = report.state == KeyState::up || report.state == KeyState::none;
    state.down = report.state == KeyState::down;
    state.pressed = report.state == KeyState::pressed;
    return state;
}

// One named key and the SDL key codes that drive it. Several codes share one state, as both Enter
// keys do for "enter".
struct KeyRow {
    const wchar_t* name;
    std::vector<std::int32_t> keyCodes;
};

// The keyboard rows of the key table, in its order.
std::vector<KeyRow> KeyboardRows() {
    std::vector<KeyRow> rows = {
        {L"enter", {SDLK_RETURN, SDLK_KP_ENTER}},
        {L"space", {SDLK_SPACE}},
        {L"backspace", {SDLK_BACKSPACE}},
        {L"esc", {SDLK_ESCAPE}},
        {L"ctrl.l", {SDLK_LCTRL}},
        {L"ctrl.r", {SDLK_RCTRL}},
        {L"shift.l", {SDLK_LSHIFT}},
        {L"shift.r", {SDLK_RSHIFT}},
        {L"/", {SDLK_SLASH}},
        {L"+", {SDLK_PLUS}},
        {L"-", {SDLK_MINUS}},
        {L"*", {SDLK_KP_MULTIPLY}},
        {L"up", {SDLK_UP}},
        {L"down", {SDLK_DOWN}},
        {L"left", {SDLK_LEFT}},
        {L"right", {SDLK_RIGHT}},
    };
    static const wchar_t* const kFunctionKeys[] = {L"f1", L"f2", L"f3", L"f4",  L"f5",  L"f6",
                                                   L"f7", L"f8", L"f9", L"f10", L"f11", L"f12"};
    // SDL numbers F1 to F12 consecutively, so i = 4 gives "f5" with SDLK_F5.
    for (int i = 0; i < 12; ++i) rows.push_back({kFunctionKeys[i], {SDLK_F1 + i}});
    static const wchar_t* const kDigits[] = {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"};
    // SDL's keypad codes run from 1 to 9 with 0 after them, so "0" needs a row of its own. The
    // loop counts from SDLK_KP_1: i = 3 pairs SDLK_3 with SDLK_KP_3.
    rows.push_back({kDigits[0], {SDLK_0, SDLK_KP_0}});
    for (int i = 1; i <= 9; ++i) rows.push_back({kDigits[i], {SDLK_0 + i, SDLK_KP_1 + i - 1}});
    static const wchar_t* const kLetters[] = {L"a", L"b", L"c", L"d", L"e", L"f", L"g", L"h", L"i",
                                              L"j", L"k", L"l", L"m", L"n", L"o", L"p", L"q", L"r",
                                              L"s", L"t", L"u", L"v", L"w", L"x", L"y", L"z"};
    for (int i = 0; i < 26; ++i) rows.push_back({kLetters[i], {SDLK_a + i}});
    return rows;
}

bool IsHeld(KeyState state) {
    return state == KeyState::down || state == KeyState::pressed_start || state == KeyState::pressed;
}

// The top screen space of the current system state; null without one.
const ScreenVars::ScreenSpaceInfo* TopScreenSpace() {
    if (!CoreHelper::SysVars_Exists()) return nullptr;
    const ScreenVars::ScreenSpaceStack& stack = CoreHelper::ScreenVars().screenSpaceStack.getCurVal(true).Get();
    return stack.empty() ? nullptr : &stack.back();
}

// With no screen space on the stack this gives the main one's name, so triggers can be registered
// and found under it. FireKeyTrigger still needs a real top entry and runs nothing without one.
std::wstring TopScreenSpaceName() {
    const ScreenVars::ScreenSpaceInfo* top = TopScreenSpace();
    return top ? top->name : std::wstring(ScreenVars::kMainScreenSpace);
}

// A plain pointer: a camera that outlives the input side's statics may still clear it.
CInputMgr::FreeCameraSource g_freeCameraSource = nullptr;

// Not owned: a platform set here must stay alive until it is replaced or set back to null.
const InputPlatform* g_platform = nullptr;

} // namespace

const wchar_t* KeyStateName(KeyState state) {
    switch (state) {
    case KeyState::down: return L"down";
    case KeyState::pressed_start: return L"pressed_start";
    case KeyState::pressed: return L"pressed";
    case KeyState::up: return L"up";
    case KeyState::none: return L"none";
    }
    return L"unknown";
}

// ---------------------------------------------------------------------------------------------
// Platform

std::uint32_t InputPlatform::MouseButtonsHeld() const { return SDL_GetMouseState(nullptr, nullptr); }

// SDL's keyboard array is indexed by scancode, not key code, hence the conversion. A key code with
// no scancode maps to 0 and reads as not held.
bool InputPlatform::IsKeyCodeHeld(std::int32_t keyCode) const {
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    const SDL_Scancode scancode = SDL_GetScancodeFromKey(keyCode);
    return keys && scancode > 0 && scancode < count && keys[scancode] != 0;
}

std::wstring InputPlatform::KeyCodeName(std::int32_t keyCode) const {
    return NHelper::Utf8ToWString(SDL_GetKeyName(keyCode));
}

CoreMath::Vector2<int> InputPlatform::WindowSize() const {
    if (!CoreHelper::Core_Exists()) return {};
    return CoreHelper::App().getWindowSize();
}

void SetInputPlatform(const InputPlatform* platform) { g_platform = platform; }

// Falls back to the SDL platform, made on first use, so callers need no null check.
const InputPlatform& GetInputPlatform() {
    static const InputPlatform defaults;
    return g_platform ? *g_platform : defaults;
}

// ---------------------------------------------------------------------------------------------
// Construction and frames

CInputMgr::CInputMgr() {
    // The index here is the button number, and its order differs from the table below: index 2 is
    // wheel.up here, while the third table entry is wheel.click.
    static const wchar_t* const kMouseNames[] = {L"l.click", L"r.click", L"wheel.up", L"wheel.down", L"wheel.click"};
    for (int i = 0; i < 5; ++i) {
        _mouse_button_names.emplace(i, kMouseNames[i]);
        _mouse_kmrkeys.insert(kMouseNames[i]);
    }
    // The mouse keys come first in the table: l.click, r.click, wheel.click, wheel.up, wheel.down.
    for (const wchar_t* name : {L"l.click", L"r.click", L"wheel.click", L"wheel.up", L"wheel.down"}) {
        _key_order.emplace_back(name);
    }
    for (const KeyRow& row : KeyboardRows()) {
        _key_order.emplace_back(row.name);
        // Both directions are filled: code to name for incoming events, and name to codes for the
        // polling in EndFrame, which keeps a key held while any of its codes is down.
        for (const std::int32_t code : row.keyCodes) {
            _impl_keycode_names.emplace(code, row.name);
            _kmrkey_impl_keycodes[row.name].insert(code);
        }
    }
    // Each name in the table gets its entry here. Event and query lookups use find, so an unknown
    // name is refused and not added.
    for (const std::wstring& name : _key_order) _frame.kmrkey_states.emplace(name, KeyStateInfo{});
    RegisterClickableLoader();
}

CInputMgr::~CInputMgr() = default;

// The lookup asks for the manager on each call, so it can stay registered while no manager exists.
void RegisterInputSeams() { SetKeyStateLookup(&LookUpKeyState, [] { return CInputMgr::Exists(); }); }

void RemoveInputSeams() { SetKeyStateLookup(nullptr); }

// Opens a frame; a second call without an EndFrame between them is reported and changes nothing.
void CInputMgr::StartFrame() {
    if (_frame_started) {
        ReportCheck("!_frame_started", "StartFrame");
        return;
    }
    // Cleared before anything else: the mouse update and the replay below pass through
    // DeferUntilStartFrame, which would only put them back in the list while this is set.
    _keyriggers_triggered_this_frame = false;
    _frame.lclick_taken = false;
    _frame.wheel_delta = 0;
    for (auto& [name, info] : _frame.kmrkey_states) {
        // Must come before the replay below, or each replayed key change would find its key
        // already updated and be put off again.
        info.updated = false;
        info.used = false;
    }
    // Feeding the present position back in leaves it in place, rounding aside, and brings the
    // delta variables to zero, so a frame without motion does not keep the last one's delta.
    if (CoreHelper::SysVars_Exists() && CoreHelper::IsPlayMode()) UpdateMouseKmrPosition(ScreenToWindowPosition(_mouse_position));
    _frame_started = true;

    // What arrived after the dispatch belongs to this frame.
    std::vector<std::function<void()>> late = std::move(_after_dispatch);
    // A moved-from vector is valid but not guaranteed to be empty.
    _after_dispatch.clear();
    // Replayed in order of arrival. If a press and a release of "enter" both waited, the press
    // sets down and marks the key updated; the release then finds it updated and goes on to the
    // event queue, so the press is not overwritten within the frame.
    for (auto& change : late) change();
}

// Moves on each key that no event changed this frame. Only the standalone game asks the platform
// whether a key is still down; in other modes a held key stays held until a release arrives.
void CInputMgr::EndFrame() {
    const bool poll = CoreHelper::CoreVars().runMode == kStandaloneGame;
    const InputPlatform& platform = GetInputPlatform();
    for (const std::wstring& name : _key_order) {
        KeyStateInfo& info = _frame.kmrkey_states[name];
        // The state an event has set survives this frame's end. A press thus stays down here,
        // becomes pressed_start at the next EndFrame and pressed at the one after, as long as it
        // is held and no further event comes.
        if (info.updated) continue;
        if (info.state == KeyState::up) {
            info.state = KeyState::none;
        } else if (IsHeld(info.state)) {
            bool held = true;
            if (poll) {
                if (_mouse_kmrkeys.contains(name)) {
                    const std::uint32_t buttons = platform.MouseButtonsHeld();
                    // SDL's button mask has left as bit 1, middle as 2 and right as 4. Wheel steps
                    // have no bit, so a polled wheel key never counts as held.
                    held = (name == L"l.click" && (buttons & 1u)) || (name == L"r.click" && (buttons & 4u)) ||
                           (name == L"wheel.click" && (buttons & 2u));
                } else {
                    held = false;
                    // One held code is enough: "shift.l" has a single one, "enter" stays held by
                    // either of its two.
                    for (const std::int32_t code : _kmrkey_impl_keycodes[name]) held = held || platform.IsKeyCodeHeld(code);
                }
            }
            if (!held) {
                info.state = KeyState::up;
                KMR_LOG_INFO(L"key up. key: {}", name);
            } else if (info.state == KeyState::down) {
                info.state = KeyState::pressed_start;
            } else if (info.state == KeyState::pressed_start) {
                info.state = KeyState::pressed;
            }
        }
        // A wheel key is down for exactly the one frame after its event.
        if (name == L"wheel.up" || name == L"wheel.down") info.state = KeyState::none;
        // By now each key is marked updated, so a change that comes before the next StartFrame is
        // put off, not applied to the finished frame.
        info.updated = true;
    }
    _frame_started = false;
}

// True means that the change was stored and the caller must return at once. Callers pass a lambda
// that calls them again with the same arguments, copied, which goes through when StartFrame has
// cleared the flag.
bool CInputMgr::DeferUntilStartFrame(std::function<void()> change) {
    if (!_keyriggers_triggered_this_frame) return false;
    // Reporting this would show an error box, whose own key release would land here again.
    _after_dispatch.push_back(std::move(change));
    return true;
}

void CInputMgr::UpdateImplKeyState(std::int32_t keyCode, bool released) {
    if (DeferUntilStartFrame([this, keyCode, released] { UpdateImplKeyState(keyCode, released); })) return;
    const auto found = _impl_keycode_names.find(keyCode);
    if (found == _impl_keycode_names.end()) {
        KMR_LOG_WARNING(L"[UpdateImplKeyState] unhandled impl key: '{}', impl_keycode: '{}'",
                        GetInputPlatform().KeyCodeName(keyCode), keyCode);
        return;
    }
    UpdateKmrKeyState(found->second, released);
}

void CInputMgr::UpdateKmrKeyState(const std::wstring& name, bool released) {
    if (DeferUntilStartFrame([this, name, released] { UpdateKmrKeyState(name, released); })) return;
    const auto iter = _frame.kmrkey_states.find(name);
    if (iter == _frame.kmrkey_states.end()) {
        ReportCheck("iter != data.kmrkey_states.end()", "UpdateKmrKeyState");
        return;
    }
    // A key takes one change per frame, so that a quick press and release are both seen as states.
    // The second goes to the event queue under a name built from key and direction, such as
    // "UpdateKmrKeyState: enter1" for a release and "UpdateKmrKeyState: enter0" for a press.
    if (iter->second.updated) {
        const std::wstring deferred = L"UpdateKmrKeyState: " + name + (released ? L"1" : L"0");
        KMR_LOG_INFO(L"delegating. {}", deferred);
        if (!CoreHelper::Core_Exists()) return;
        EventFunction function(deferred, [name, released] {
            // The manager is fetched again when the function runs, since it may be gone by then.
            if (CInputMgr::Exists()) CInputMgr::GetInstance().UpdateKmrKeyState(name, released);
        });
        function.kind = EventFunctionKind::input;
        CoreHelper::PushEventFunction(std::move(function), EventFunctionPushMode::replace);
        return;
    }
    SetState(iter->second, released);
}

// Steps the key by one event. Repeated press events walk it from down through pressed_start to
// pressed, where it stays; a release turns any held state into up. A release of a key that is not
// held gives none, so it never produces an up of its own. Marking it updated keeps EndFrame from
// taking a second step.
void CInputMgr::SetState(KeyStateInfo& info, bool released) {
    info.updated = true;
    switch (info.state) {
    case KeyState::down: info.state = released ? KeyState::up : KeyState::pressed_start; break;
    case KeyState::pressed_start: info.state = released ? KeyState::up : KeyState::pressed; break;
    case KeyState::pressed: info.state = released ? KeyState::up : KeyState::pressed; break;
    case KeyState::up:
    case KeyState::none: info.state = released ? KeyState::none : KeyState::down; break;
    }
}

// Takes window coordinates and stores screen coordinates. The delta is measured against the
// previous call, not the start of the frame, so with several motions in a frame the script
// variables show only the last step.
void CInputMgr::UpdateMouseKmrPosition(CoreMath::Vector2<float> windowPosition) {
    if (DeferUntilStartFrame([this, windowPosition] { UpdateMouseKmrPosition(windowPosition); })) return;
    const CoreMath::Vector2<float> old = _mouse_position;
    _mouse_position = WindowToScreenPosition(windowPosition);
    // The position is kept even without a system state; only the script variables need one.
    if (!CoreHelper::SysVars_Exists()) return;
    // Written in place: the mouse must not add a line version on every motion.
    ScriptVars::UserVars& vars = CoreHelper::ScriptVars().Variables.getCurValInPlace(true).Write();
    const auto put = [&vars](const wchar_t* name, float value) {
        vars.insert_or_assign(name, VNVar(value, VNVarRange::SYSTEM_NON_MODIFIABLE));
    };
    put(L"vn_mouse_x", _mouse_position.x());
    put(L"vn_mouse_y", _mouse_position.y());
    put(L"vn_mouse_delta_x", _mouse_position.x() - old.x());
    put(L"vn_mouse_delta_y", _mouse_position.y() - old.y());
}

// Replaces the value and does not add to it: the last delta of a frame counts, and StartFrame sets
// it back to 0.
void CInputMgr::SetWheelDelta(int delta) {
    if (DeferUntilStartFrame([this, delta] { SetWheelDelta(delta); })) return;
    _frame.wheel_delta = delta;
}

// Held keys go to up, so their release triggers can still fire. Marking the keys updated keeps
// EndFrame from turning that up into none in the same frame.
void CInputMgr::ReleaseAllKeys() {
    if (DeferUntilStartFrame([this] { ReleaseAllKeys(); })) return;
    for (auto& [name, info] : _frame.kmrkey_states) {
        if (IsHeld(info.state)) info.state = KeyState::up;
        info.updated = true;
    }
}

// Unlike ReleaseAllKeys, this goes straight to none, so no release trigger fires, and it acts at
// once even after a dispatch.
void CInputMgr::ResetAllKeyStates() {
    for (auto& [name, info] : _frame.kmrkey_states) {
        info.updated = true;
        info.state = KeyState::none;
    }
}

// The origin is converted to window coordinates because UpdateMouseKmrPosition converts it back.
void CInputMgr::ResetMousePosition() {
    const CoreMath::Vector2<float> origin = ScreenToWindowPosition({0.0f, 0.0f});
    UpdateMouseKmrPosition(origin);
    // The second call clears the delta. From (300, 200) the first one leaves a delta of (-300,
    // -200); the second starts at the origin and leaves zero.
    UpdateMouseKmrPosition(origin);
}

// ---------------------------------------------------------------------------------------------
// Letterbox

namespace {

// The mapping window = screen * scale + offset. The defaults leave a position as it is.
struct Letterbox {
    float scale = 1.0f;
    int offsetX = 0;
    int offsetY = 0;
};

// Fits the screen into the window at one scale and centres it. For a 1920x1080 window and a
// 1280x960 screen, sx is 1.5 and sy 1.125, so the scale is 1.125, the image 1440 wide and offsetX
// (1920 - 1440) / 2 = 240.
Letterbox CurrentLetterbox() {
    const CoreMath::Vector2<int> window = GetInputPlatform().WindowSize();
    const CoreMath::Vector2<int> screen = CoreHelper::CoreVars().viewportSize;
    Letterbox box;
    // Without a window or a screen there is nothing to map: positions pass through unchanged.
    if (window.x() <= 0 || window.y() <= 0 || screen.x() <= 0 || screen.y() <= 0) return box;
    const float sx = static_cast<float>(window.x()) / static_cast<float>(screen.x());
    const float sy = static_cast<float>(window.y()) / static_cast<float>(screen.y());
    box.scale = std::min(sx, sy);
    if (sx > sy) {
        box.offsetX = static_cast<int>((static_cast<float>(window.x()) - static_cast<float>(screen.x()) * sy) * 0.5f);
    } else {
        // The bars are above and below here: a 1280x1024 window with a 1280x720 screen has scale 1
        // and offsetY (1024 - 720) / 2 = 152. Equal ratios also come this way and give 0.
        box.offsetY = static_cast<int>((static_cast<float>(window.y()) - static_cast<float>(screen.y()) * sx) * 0.5f);
    }
    return box;
}

} // namespace

// Positions on the bars are not clamped: with offsetX 240 and scale 1.125, window x 960 gives 640,
// while x 0 gives about -213.
CoreMath::Vector2<float> CInputMgr::WindowToScreenPosition(CoreMath::Vector2<float> p) const {
    const Letterbox box = CurrentLetterbox();
    return {(p.x() - static_cast<float>(box.offsetX)) / box.scale, (p.y() - static_cast<float>(box.offsetY)) / box.scale};
}

CoreMath::Vector2<float> CInputMgr::ScreenToWindowPosition(CoreMath::Vector2<float> s) const {
    const Letterbox box = CurrentLetterbox();
    return {s.x() * box.scale + static_cast<float>(box.offsetX), s.y() * box.scale + static_cast<float>(box.offsetY)};
}

// ---------------------------------------------------------------------------------------------
// Queries

KeyStateInfo& CInputMgr::GetKmrKeyStateInfo(const std::wstring& name) {
    const auto iter = _frame.kmrkey_states.find(name);
    if (iter == _frame.kmrkey_states.end()) {
        ReportFailedCheck("iter != CurFrameData().kmrkey_states.end()", "Code/88.Managers/InputMgr/InputMgr_interface",
                          __LINE__, "GetKmrKeyStateInfo", std::string());
        // Reset on each failed lookup, so what one caller wrote into the spare entry does not
        // reach the next.
        _spare = KeyStateInfo{};
        return _spare;
    }
    return iter->second;
}

// Unlike GetKmrKeyStateInfo, an unknown name is no failed check here; the last field tells callers
// such as LookUpKeyState that the key was found.
KeyStateReport CInputMgr::GetKeyStateReport(const std::wstring& name) const {
    const auto iter = _frame.kmrkey_states.find(name);
    if (iter == _frame.kmrkey_states.end()) return KeyStateReport{};
    return {iter->second.updated, iter->second.state, iter->second.used, true};
}

bool CInputMgr::IsKeyName(const std::wstring& name) const {
    return _kmrkey_impl_keycodes.contains(name) || _mouse_kmrkeys.contains(name);
}

// ---------------------------------------------------------------------------------------------
// Key triggers

void CInputMgr::SetFreeCameraSource(FreeCameraSource source) { g_freeCameraSource = source; }

// Files the function under the screen space on top at this moment, then key, then state, replacing
// one already there. It is found again only while that same space is on top.
bool CInputMgr::RegisterKeyTrigger(const std::wstring& name, KeyState state, const std::wstring& triggerFunction,
                                   const std::wstring& createdAt) {
    if (!IsKeyName(name)) {
        KMR_LOG_ERROR(L"invalid kmrkey: '{}'", name);
        return false;
    }
    if (!CoreHelper::SysVars_Exists()) return false;
    InputVars& sys = CoreHelper::InputVars();
    const std::wstring space = TopScreenSpaceName();
    sys.KeyTriggers.getCurValForWrite().Write()[space][name][static_cast<std::uint8_t>(state)] =
        InputVars::KeyTriggerInfo{triggerFunction, createdAt};
    return true;
}

// Clears the top screen space only; triggers of the spaces beneath it stay for when they come up
// again.
void CInputMgr::ResetKeyTriggers() {
    if (!CoreHelper::SysVars_Exists()) return;
    const std::wstring space = TopScreenSpaceName();
    CoreHelper::InputVars().KeyTriggers.getCurValForWrite().Write()[space].clear();
}

// False while the free camera is on, which silences both dispatching and the functions already
// queued, as FireKeyTrigger asks here too. An entry with an empty function counts as no trigger.
bool CInputMgr::HasKeyTrigger(const std::wstring& name, KeyState state) const {
    if (g_freeCameraSource && g_freeCameraSource()) return false;
    if (!CoreHelper::SysVars_Exists()) return false;
    const InputVars::KeyTriggerMap& map = CoreHelper::InputVars().KeyTriggers.getCurVal(true).Get();
    const auto space = map.find(TopScreenSpaceName());
    if (space == map.end()) return false;
    const auto key = space->second.find(name);
    if (key == space->second.end()) return false;
    const auto trigger = key->second.find(static_cast<std::uint8_t>(state));
    return trigger != key->second.end() && !trigger->second.trigger_function.empty();
}

void CInputMgr::FireKeyTrigger(const std::wstring& name, KeyState state) {
    if (!CoreHelper::IsPlayMode() || !HasKeyTrigger(name, state)) return;
    InputVars& sys = CoreHelper::InputVars();
    const ScreenVars::ScreenSpaceInfo* top = TopScreenSpace();
    // The lock is checked when the trigger runs, not when it is queued, so a space locked in
    // between stays quiet.
    if (!top || sys.input_locked_screenspaces.getCurVal(true)->contains(top->name)) return;
    // The line runs on the parser recorded with the screen space, not on whichever one is current.
    const std::int32_t parserId = top->source_parser_unique_id;
    // Looked up again here: the trigger may have been replaced since it was queued.
    const std::wstring line = sys.KeyTriggers.getCurVal(true)
                                  ->at(top->name)
                                  .at(name)
                                  .at(static_cast<std::uint8_t>(state))
                                  .trigger_function;
    ParseHandler handler(NHelper::StripQuotes(line), 1);
    handler.source = fmt::format(L"key: '{}' state: '{}'", name, KeyStateName(state));
    handler.ParseLine(parserId);
}

void CInputMgr::QueueTrigger(const std::wstring& name, const KeyStateInfo& info) {
    if (!CoreHelper::Core_Exists()) return;
    // Copied by value into the function, as the key's entry may have moved on before it runs.
    const KeyState state = info.state;
    CoreHelper::PushEventFunctionImmediate(EventFunction::ForKeyTrigger(name,
                                                                        [name, state] {
                                                                            if (!CInputMgr::Exists()) return;
                                                                            CInputMgr::GetInstance().FireKeyTrigger(name, state);
                                                                        }),
                                           EventFunctionPushMode::replace);
}

// Queues triggers for down, pressed_start and up; held keys in the pressed state are left to
// DispatchPressedKeyTriggers. Needs play mode, a system state and active key triggers.
void CInputMgr::DispatchKeyTriggers() {
    if (!CoreHelper::IsPlayMode() || !CoreHelper::SysVars_Exists()) return;
    if (!CoreHelper::InputVars().keyTriggersActive.getCurVal(true)) return;
    // Marking the click used here keeps it from both dispatch methods, as each skips used keys.
    if (_frame.lclick_taken) _frame.kmrkey_states[L"l.click"].used = true;

    std::shared_ptr<Parser> parser;
    if (CParserMgr::Exists() && CParserMgr::GetInstance().HasMainParser()) parser = CParserMgr::GetInstance().CurParser();
    KeyStateInfo& rclick = _frame.kmrkey_states[L"r.click"];
    if (parser && rclick.state == KeyState::down && parser->getParserState() == ParserState::WAIT_MOVIEFIN_FREE) {
        KMR_LOG_INFO(L"UpdateMouse::END MOVIE");
        parser->setParserState(ParserState::PARSE_CONT);
        // This press has ended the movie wait, so it must not fire a right-click trigger as well.
        rclick.used = true;
    }
    // While the script waits for typed text, keys queue nothing here. Returning before the flag is
    // set also lets later key events through without waiting for StartFrame.
    if (parser && parser->getParserState() == ParserState::WAIT_TEXTINPUT) return;

    for (const std::wstring& name : _key_order) {
        KeyStateInfo& info = _frame.kmrkey_states[name];
        if (info.used || info.state == KeyState::pressed || info.state == KeyState::none) continue;
        if (!HasKeyTrigger(name, info.state)) continue;
        QueueTrigger(name, info);
        // One trigger per key and frame: the pressed dispatch skips the key from here on.
        info.used = true;
    }
    // Set even when nothing was queued. From here to the next StartFrame, changes from events are
    // held back, so the states that were dispatched stay as they were.
    _keyriggers_triggered_this_frame = true;
}

// The counterpart for keys held long enough to reach pressed. StartFrame clears the used mark, so
// such a trigger is queued again in each frame that dispatches it while the key stays down.
void CInputMgr::DispatchPressedKeyTriggers() {
    if (!CoreHelper::IsPlayMode() || !CoreHelper::SysVars_Exists()) return;
    if (!CoreHelper::InputVars().keyTriggersActive.getCurVal(true)) return;
    for (const std::wstring& name : _key_order) {
        KeyStateInfo& info = _frame.kmrkey_states[name];
        if (info.used || info.state != KeyState::pressed || !HasKeyTrigger(name, KeyState::pressed)) continue;
        QueueTrigger(name, info);
        info.used = true;
    }
    _keyriggers_triggered_this_frame = true;
}

} // namespace kmr
