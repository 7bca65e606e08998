/*
 * Runs a clickable picture button from creation, by command or from a save, to its removal.
 * BindClickableCallbacks ties the clickable component to the button: HitTest answers whether the
 * pointer is over it, and the touch and click callbacks go through SetState, which changes the
 * picture, posts the sounds and, on a completed click, marks the wait group and releases a script
 * waiting for a button. The wait groups are shared between buttons through the input variables.
 * Trigger type 1 turns a button into the replay control of one backlog line; it follows that line
 * and works only while the backlog is shown.
 */
#include "objects/Button.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "runtime/EventFunction.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "input/Clickable.h"
#include "input/InputMgr.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/SpriteBuffer.h"
#include "render/Texture.h"
#include "scene/Colour.h"
#include "scene/Location.h"
#include "scene/Mask.h"
#include "scene/ObjHelper.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/Renderable.h"
#include "scene/SavedObj.h"
#include "scene/ShaderCtrl.h"
#include "scene/Transform.h"
#include "scene/TweenCtrl.h"
#include "script/Command.h"
#include "script/CommandHelper.h"
#include "script/CommandOptions.h"
#include "script/LineText.h"
#include "script/CommandMgr.h"
#include "script/ParseHandler.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "vars/ScriptServices.h"
#include "state/Entities.h"
#include "state/InputVars.h"
#include "state/ReadingVars.h"
#include "text/Backlog.h"
#include "text/BacklogLink.h"
#include "text/Textbox.h"
#include "text/TextboxState.h"
#include "vars/VarParserMgr.h"

namespace kmr {

namespace {

// Answers false while the system variables do not exist, so callers may ask at any time.
bool IsBacklogShown() {
    return CoreHelper::SysVars_Exists() && CoreHelper::ReadingVars().backlogShowing.getCurVal(true);
}

// Runs the sound-effect command's handler as the command table holds it, so the button needs
// no part of the command handlers; without one the table's own answer is what the user sees.
void RunSoundEffect(const std::wstring& object, const std::wstring& path) {
    // The command is looked up on each call, so the sound goes to whatever handler is registered
    // when the event runs, not when it was posted.
    NCommand* command = FindRegisteredCommand(L"soundEffect");
    if (!command) {
        KMR_LOG_ERROR(L"command 'soundEffect' is not registered. sound: '{}'", path);
        return;
    }
    ParseInfo info;
    info.tokens = {L"sound", object, path};
    // Not read from a script: the handler fetches nothing first.
    info.parse_type = 1;
    info.source_parser_unique_id = -1;
    command->ExecuteHandler(info);
}


// A function-local static is built on first use, so SetBacklogVoicePlayer may be called during
// start-up in any order. The function is empty until then, and PlayBacklogVoice checks for that.
BacklogVoicePlayer& VoicePlayer() {
    static BacklogVoicePlayer player;
    return player;
}

// Ends every object of the voice type, not only the one a replay made.
void DestroyVoices() {
    for (const std::shared_ptr<NObj>& voice : getObjsWithType(NType::sound_voice)) voice->Destroy();
}

} // namespace

// The sound does not start here: it is queued as an event tied to the owner, and the label goes
// with it so that the command runs under the owner's name. The strings are captured by value
// because the caller's may be gone when the event runs.
void PostObjectSound(const std::wstring& owner, std::wstring sound_object, const std::wstring& path) {
    std::wstring label = fmt::format(L"Execute_soundEffect from: '{}'", owner);
    EventFunction event =
        EventFunction::ForObject(owner, [label = std::move(label), object = std::move(sound_object), path] {
            RunWithSourceLabel(label, [&] { RunSoundEffect(object, path); });
        });
    CoreHelper::PushEventFunctionImmediate(std::move(event), EventFunctionPushMode::replace);
}

// Maps a pixel of the frame, counted from its top-left corner, to the whole texture, since a frame
// may be only a part of a sheet. Outside the frame, without a texture or when the pixel cannot be
// read the answer is false.
bool IsFramePixelVisible(const TextureInfo& frame, int x, int y) {
    if (!frame.texture) return false;
    if (x < 0 || y < 0 || x >= frame.size.x() || y >= frame.size.y()) return false;
    const CoreMath::Vector2<int> textureSize = frame.texture->getSize();
    // Texture coordinates start at the bottom-left corner; pixel rows count from the top.
    const int left = static_cast<int>(std::lround(frame.uv_rect.x * static_cast<float>(textureSize.x())));
    // The vertical axis is turned over here. In a texture 128 high, a frame with y 0.5 and height
    // 0.25 starts at row (1 - 0.5 - 0.25) * 128 = 32, so its pixel row 4 is texture row 36.
    const int top = static_cast<int>(
        std::lround((1.0f - frame.uv_rect.y - frame.uv_rect.height) * static_cast<float>(textureSize.y())));
    const std::optional<CoreMath::Colour> colour = frame.texture->getPixel({left + x, top + y});
    // Any alpha above zero counts, so a faint edge or shadow can still be touched.
    return colour && colour->a > 0.0f;
}

// A negative width or height is put in order first, which keeps a button with a negative scale
// touchable: x 10 with w -4 covers 6 up to, but not including, 10. The right and bottom edges are
// outside, so adjoining areas never both match and an empty rectangle contains nothing.
bool IsInsideRect(const CoreMath::Rect<float>& rect, float x, float y) {
    const float left = std::min(rect.x, rect.x + rect.w);
    const float right = std::max(rect.x, rect.x + rect.w);
    const float top = std::min(rect.y, rect.y + rect.h);
    const float bottom = std::max(rect.y, rect.y + rect.h);
    return left <= x && x < right && top <= y && y < bottom;
}

// Other methods dereference the animation, transform, colour, clickable and location components
// without checking them, so these must stay in this list.
sButton::sButton() {
    AddComponent<CRenderable>();
    AddComponent<CSpriteAnimationCtrl>();
    AddComponent<CTransform>();
    AddComponent<CColour>();
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CTweenCtrl>();
    AddComponent<CClickable>();
    AddComponent<CMask>();
    AddComponent<CShaderCtrl>();
    AddComponent<CLocation>();
}

NButton::NButton(std::wstring name) : StateObj<sButton>(NType::button, std::move(name)) {}

NButton::~NButton() = default;

// Returns null as soon as one of the three ordinary pictures fails to load. The highlighted
// picture is not tried here; ApplyStateImage loads it when first needed. The result has no
// callbacks, so each caller must finish its set-up and then call BindClickableCallbacks.
std::shared_ptr<NButton> NButton::Create(std::wstring name, const UIBasicRes& set) {
    auto button = kmr::MakePooled<NButton>(std::move(name));
    sButton& state = button->GetState(NStateGetMethod::CURRENT);
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    for (const std::wstring* image : {&set.image_untouched, &set.image_touched, &set.image_clicked}) {
        // The set holds names as their command expanded them.
        if (!picture.loadExpandedTextureFromFile(*image)) return nullptr;
    }
    state.resources = set;
    // No callbacks yet: this only brings the clickable's own bookkeeping up to date.
    state.GetComponent<CClickable>()->UpdateInput();
    // The size comes from the picture loaded last, the clicked one. ApplyStateImage later swaps
    // pictures without touching the touch area, so the pictures of a set are expected to share one
    // size.
    const CoreMath::Vector2<int> size = picture.GetCurrentTextureInfo().size;
    const auto width = static_cast<float>(size.x());
    const auto height = static_cast<float>(size.y());
    // The touch area is in unscaled picture pixels from the picture's top-left corner; by default
    // it covers the whole picture, for example 0, 0, 200, 80 for a picture of 200 by 80.
    state.touchArea = CoreMath::Rect<float>(0.0f, 0.0f, width, height);
    state.GetComponent<CTransform>()->SetSizeCentred({width, height});
    return button;
}

// Any refused value, missing picture set or refused name gives null instead of a half-loaded
// button. Create needs the picture set, so the set is read and checked before the object is made.
std::shared_ptr<NButton> NButton::CreateFromData(pugi::xml_node obj_node) {
    const std::optional<SavedObjHead> saved = ReadSavedObjHead(obj_node);
    if (!saved) return nullptr;
    const pugi::xml_node properties = saved->properties;
    const std::wstring& name = saved->name;
    // The values first: a refused one stops the load before anything else is read.
    std::uint32_t trigger = 0;
    bool ignore_trans = false;
    float area[4] = {};
    float screen[4] = {};
    const char* const areaNames[4] = {"touchArea:left", "touchArea:top", "touchArea:width", "touchArea:height"};
    const char* const screenNames[4] = {"touchAreaScreen:left", "touchAreaScreen:top", "touchAreaScreen:width",
                                        "touchAreaScreen:height"};
    // 0 ordinary, 1 backlog voice replay, 2 click command.
    if (!ReadSavedChoice(properties, "triggerType", {0, 1, 2}, trigger) ||
        !ReadSavedBool(properties, "_ignore_trans", ignore_trans)) {
        return nullptr;
    }
    for (int i = 0; i < 4; ++i) {
        if (!ReadSavedFloat(properties, areaNames[i], area[i]) || !ReadSavedFloat(properties, screenNames[i], screen[i])) {
            return nullptr;
        }
    }

    const std::optional<UIBasicRes> set = UIBasicRes::LoadFromXml(properties);
    if (!set) {
        KMR_LOG_ERROR(L"button: '{}' has no saved UIBasicRes. not loaded", name);
        return nullptr;
    }
    if (const std::wstring refused = UIBasicRes::RefusedSavedName(*set); !refused.empty()) {
        KMR_LOG_ERROR(L"saved button '{}' refused: {}", name, refused);
        return nullptr;
    }
    std::shared_ptr<NButton> button = Create(name, *set);
    if (!InitSavedObj(button.get(), obj_node)) return nullptr;

    button->triggerType = static_cast<std::uint8_t>(trigger);
    button->_ignore_trans = ignore_trans;
    sButton& state = button->GetState(NStateGetMethod::CURRENT);
    // Must follow Create, which sets the touch area to the full picture and would overwrite the
    // saved one.
    state.touchArea = CoreMath::Rect<float>(area[0], area[1], area[2], area[3]);
    // Written only while in use, so its presence turns it back on.
    if (properties.attribute(screenNames[0])) {
        state.useTouchAreaScreen = true;
        state.touchAreaScreen = CoreMath::Rect<float>(screen[0], screen[1], screen[2], screen[3]);
    }
    state.highlightCondition = NHelper::Utf8ToWString(properties.attribute("highlightCondition").as_string());
    // Comes last because binding runs a hit test at once, and that reads the trigger type, the
    // transparency flag and the touch areas set above.
    BindClickableCallbacks(*button);
    return button;
}

// The attribute names must match those CreateFromData reads. The button state is not written here,
// since binding works it out again from the pointer on load.
void NButton::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    const sButton& state = GetState(NStateGetMethod::CURRENT);
    pugi::xml_node properties = obj.append_child("properties");
    properties.append_attribute("triggerType") = static_cast<unsigned>(triggerType);
    properties.append_attribute("_ignore_trans") = _ignore_trans;
    UIBasicRes::SaveToXml(properties, state.resources);
    properties.append_attribute("touchArea:left") = state.touchArea.x;
    properties.append_attribute("touchArea:top") = state.touchArea.y;
    properties.append_attribute("touchArea:width") = state.touchArea.w;
    properties.append_attribute("touchArea:height") = state.touchArea.h;
    if (state.useTouchAreaScreen) {
        properties.append_attribute("touchAreaScreen:left") = state.touchAreaScreen.x;
        properties.append_attribute("touchAreaScreen:top") = state.touchAreaScreen.y;
        properties.append_attribute("touchAreaScreen:width") = state.touchAreaScreen.w;
        properties.append_attribute("touchAreaScreen:height") = state.touchAreaScreen.h;
    }
    properties.append_attribute("highlightCondition") = NHelper::WStringToUtf8(state.highlightCondition).c_str();
}

// Safe to repeat on a bound button: it replaces the callbacks and starts the state afresh from the
// pointer. The location's screen space must be set beforehand, because its name is copied into the
// clickable here.
void NButton::BindClickableCallbacks(NButton& button) {
    sButton& state = button.GetState(NStateGetMethod::CURRENT);
    CClickable& click = *state.GetComponent<CClickable>();
    // The callbacks travel with every copy of the clickable, so they hold the button, never a
    // state version.
    NButton* self = &button;
    click.SetIsTouching([self] { return self->HitTest(); });
    click.SetOnUntouched([self] { self->SetState(BtnState::untouched); });
    click.SetOnTouched([self] { self->SetState(BtnState::touched); });
    click.SetOnClickStart([self] { self->SetState(BtnState::clicked); });
    click.SetOnClicking({});
    click.SetOnClickedUp([self] { self->SetState(BtnState::selected); });
    click.screenspace_name = state.GetComponent<CLocation>()->screenspace_name;

    const bool over = click.CanTouch() && button.HitTest();
    const BtnState start = over ? BtnState::touched : BtnState::untouched;
    button.ApplyStateImage(start);
    // Written directly instead of through SetState, which would play the touched sound for a
    // button that merely appears under a resting pointer. The clickable's present and previous
    // states are set alike below, so they show no change either.
    button._btn_state.getCurValForWrite() = start;
    const TouchState touch = over ? TouchState::touched : TouchState::untouched;
    click.state = touch;
    click.state_prev = touch;
}

// Reads the click action from the tokens starting at index: nothing or the none keyword, a backlog
// line to replay, or a command made of all the remaining tokens. On false the trigger type and the
// backlog index are left as they were.
bool NButton::SetClickAction(const std::vector<std::wstring>& tokens, std::size_t index) {
    if (index >= tokens.size() || IsKeyword(tokens[index], cmd_option::kNone)) {
        triggerType = 0;
        return true;
    }
    if (tokens[index] == L"backlogVoiceReplay") {
        if (index + 1 >= tokens.size() || !NHelper::IsNumberString(tokens[index + 1])) return false;
        double line = 0;
        try {
            line = std::stod(tokens[index + 1]);
        } catch (const std::exception&) {
            return false;
        }
        triggerType = 1;
        // A fraction is cut off towards zero, so 3.7 selects index 3.
        SetBacklogVoiceIndex(static_cast<std::int32_t>(std::trunc(line)));
        return true;
    }
    triggerType = 2;
    GetState(NStateGetMethod::PUSH).GetComponent<CClickable>()->on_clicked_up_kmr_command = JoinTokens(tokens, index);
    return true;
}

BtnState NButton::GetBtnState() { return _btn_state.getCurVal(true); }

bool NButton::HasShownBacklogVoice() {
    if (!IsBacklogShown()) return false;
    const ShownLineVoice voice = ShownVoice();
    // Asked again: laying the backlog out may have closed it.
    return IsBacklogShown() && !voice.file.empty();
}

// Returns true only when the state really changed. A button that is not alive, or a replay button
// whose line has no voice on show, refuses every change.
bool NButton::SetState(BtnState s) {
    if (GetRunState() != ALIVE) return false;
    if (triggerType == 1 && !HasShownBacklogVoice()) return false;

    const bool highlighted = IsHighlighted();
    // Done before the comparison below, so the picture is put right even when the state stays the
    // same. While the highlight condition holds, its picture wins over that of the requested
    // state.
    ApplyStateImage(highlighted ? BtnState::highlighted : s);
    const BtnState current = _btn_state.getCurVal(true);
    if (s == current) return false;

    const UIBasicRes& res = GetState(NStateGetMethod::CURRENT).resources;
    switch (s) {
    case BtnState::touched:
        // Only arriving from untouched makes a sound; falling back to touched from clicked or
        // selected is silent. A highlighted button makes neither sound.
        if (current == BtnState::untouched && !res.sound_touched.empty() && !highlighted)
            PostSound(L"_touchedSound", res.sound_touched);
        break;
    case BtnState::clicked:
        if (!res.sound_clicked.empty() && !highlighted) PostSound(L"_clickedSound", res.sound_clicked);
        break;
    case BtnState::selected:
        // Reached only on a change into selected, so repeated calls in that state neither replay a
        // voice nor release a wait again.
        ApplyClickEffects(s);
        ReleaseSelectionWait();
        break;
    default:
        break;
    }
    _btn_state.getCurValForWrite() = s;
    return true;
}

void NButton::PostSound(const wchar_t* suffix, const std::wstring& path) {
    // A click posted in the tick of a touch replaces the touched sound, so only the clicked one
    // plays.
    const std::wstring& name = GetName();
    // The sound object is named after the button and the event: a button called ok plays its click
    // on vn_ok_clickedSound.
    PostObjectSound(name, L"vn_" + name + suffix, path);
}

// Does nothing outside play mode. The release of a waiting script is a separate step in SetState
// and does not depend on the mode.
void NButton::ApplyClickEffects(BtnState s) {
    if (s != BtnState::selected || !CoreHelper::IsPlayMode()) return;
    const std::wstring prefix = GetWaitGroupPrefix();
    if (!prefix.empty()) {
        // HitTest reads this flag, so one click makes the whole group stop answering the pointer,
        // not just this button.
        CoreHelper::InputVars().btn_wait_group_prefixes.getCurValForWrite().Write()[prefix].one_clicked = true;
        // It keeps reporting a click without reading the pointer: the picture stays and the
        // button no longer reacts.
        GetState(NStateGetMethod::PUSH).GetComponent<CClickable>()->state_forced = TouchState::clicked_up;
    }
    if (triggerType == 1) ReplayBacklogVoice();
}

// Concerns only the parser this button's location names, and only while it waits for a button. An
// empty prefix accepts any button; with the prefix menu_ a button menu_start releases the wait and
// one called ok does not.
void NButton::ReleaseSelectionWait() {
    if (!CParserMgr::Exists()) return;
    const std::int32_t parserId = GetState(NStateGetMethod::CURRENT).GetComponent<CLocation>()->parser_unique_id;
    const std::shared_ptr<Parser> parser = CParserMgr::GetInstance().FindParserById(parserId);
    if (!parser || parser->getParserState() != ParserState::WAIT_BTNSEL) return;
    const std::wstring& prefix = parser->wait_btn_prefix.getCurVal(true);
    if (!prefix.empty() && !GetName().starts_with(prefix)) return;

    // Named after the waiting parser, not the button: stacked buttons selected by one click
    // merge into one release. Two releases could otherwise end two waits when a long frame
    // splits the queue between them and the parser reaches its next button wait meanwhile.
    EventFunction event(L"vn_button_select: " + std::to_wstring(parserId), [parserId] {
        // Everything is checked again because the event runs later: the parser may have gone or
        // may already have left the wait. Only the id is captured, so the event does not keep the
        // parser alive.
        if (!CParserMgr::Exists()) return;
        const std::shared_ptr<Parser> waiting = CParserMgr::GetInstance().FindParserById(parserId);
        if (!waiting || waiting->getParserState() != ParserState::WAIT_BTNSEL) return;
        waiting->wait_btn_prefix.getCurValForWrite().clear();
        waiting->setParserState(ParserState::PARSE_CONT);
    });
    event.kind = EventFunctionKind::object;
    CoreHelper::PushEventFunction(std::move(event), EventFunctionPushMode::replace);
}

// The cheap refusals come first and the pixel test last. The screen rectangle, when in use, is a
// further limit on top of the touch area, not a replacement for it.
bool NButton::HitTest() {
    if (triggerType == 1 && !IsBacklogShown()) return false;
    const std::wstring& name = GetName();
    if (CoreHelper::SysVars_Exists()) {
        for (const auto& [key, group] : CoreHelper::InputVars().btn_wait_group_prefixes.getCurVal(true).Get()) {
            // Groups are matched by name prefix here, unlike GetWaitGroupPrefix, which looks in
            // the list of names. Only the first matching group is asked.
            if (!name.starts_with(group.prefix)) continue;
            if (group.one_clicked) return false;
            break;
        }
    }
    if (!CInputMgr::Exists()) return false;
    const CoreMath::Vector2<float> p = CInputMgr::GetInstance().GetMousePosition();

    sButton& state = GetState(NStateGetMethod::CURRENT);
    if (state.useTouchAreaScreen && !IsInsideRect(state.touchAreaScreen, p.x(), p.y())) return false;

    const std::optional<TextureInfo> frame = state.GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo_Optional();
    if (!frame) return false;
    CTransform& transform = *state.GetComponent<CTransform>();
    const Vec3 centre = transform.GetWorldCentre();
    const Vec3 scale = transform.GetScale();
    const float sx = scale.x() / 100.0f;
    const float sy = scale.y() / 100.0f;
    const auto w = static_cast<float>(frame->size.x());
    const auto h = static_cast<float>(frame->size.y());
    // Rotation is not taken into account: the rectangle stays axis-aligned about the centre.
    const CoreMath::Rect<float> area(centre.x() - w * 0.5f * sx + state.touchArea.x * sx,
                                     centre.y() - h * 0.5f * sy + state.touchArea.y * sy, state.touchArea.w * sx,
                                     state.touchArea.h * sy);
    if (!IsInsideRect(area, p.x(), p.y())) return false;

    // The divisions are never by zero: a zero scale makes the area empty, and the test above has
    // already refused it.
    if (_ignore_trans) {
        // From the frame's own corner: the touch area may start inside it.
        const auto px = static_cast<int>((p.x() - area.x) / sx + state.touchArea.x);
        // Undoes the scaling to get back to a frame pixel. In the 50 percent example with the area
        // starting at x 370 and touch area x 40, a pointer at 375 gives 5 / 0.5 + 40 = column 50.
        const auto py = static_cast<int>((p.y() - area.y) / sy + state.touchArea.y);
        if (!IsFramePixelVisible(*frame, px, py)) return false;
    }
    return true;
}

// The condition is evaluated anew on each call, and only the exact text true counts. An empty
// condition means the button is never highlighted.
bool NButton::IsHighlighted() {
    const std::wstring& condition = GetState(NStateGetMethod::CURRENT).highlightCondition;
    if (condition.empty() || !CVarParserMgr::Exists()) return false;
    return CVarParserMgr::GetInstance().Evaluate(condition) == L"true";
}

void NButton::ApplyStateImage(BtnState s) {
    sButton& state = GetState(NStateGetMethod::CURRENT);
    const std::wstring* image = nullptr;
    switch (s) {
    case BtnState::untouched:
        image = &state.resources.image_untouched;
        break;
    case BtnState::touched:
        image = &state.resources.image_touched;
        break;
    case BtnState::clicked:
        image = &state.resources.image_clicked;
        break;
    case BtnState::highlighted:
        image = &state.resources.image_highlighted;
        break;
    default:
        // States without a picture of their own keep the present one, so a selected button goes on
        // showing what it showed when clicked.
        return;
    }
    CSpriteAnimationCtrl& picture = *state.GetComponent<CSpriteAnimationCtrl>();
    // Called every frame: a name comparison unless the picture really changes.
    if (*image != picture.GetAnimName()) picture.loadExpandedTextureFromFile(*image);
}

// Returns the key of the group that lists this button by name. Callers take an empty answer as no
// group, which also covers missing system variables.
std::wstring NButton::GetWaitGroupPrefix() {
    if (!CoreHelper::SysVars_Exists()) return {};
    const std::wstring& name = GetName();
    for (const auto& [key, group] : CoreHelper::InputVars().btn_wait_group_prefixes.getCurVal(true).Get()) {
        if (group.names.contains(name)) return key;
    }
    return {};
}

// While the condition holds, the highlighted state is asked for again each frame; SetState ignores
// the repeats. A replay button is moved here too, so that hit tests use the place of its line.
void NButton::Update() {
    UpdateState();
    const BtnState before = _btn_state.getCurVal(true);
    const bool highlighted = IsHighlighted();
    if (highlighted) SetState(BtnState::highlighted);
    // The highlight ended: back to what the pointer says, without a sound.
    if (before == BtnState::highlighted && !highlighted) BindClickableCallbacks(*this);
    if (triggerType == 1 && IsBacklogShown()) PlaceBesideBacklogLine();
}

// A replay button without a voice on show draws nothing, and otherwise is placed again so that it
// matches the line as it stands at this draw. The sprite buffer is made at the first real draw.
void NButton::Draw() {
    if (triggerType == 1) {
        if (!HasShownBacklogVoice()) return;
        PlaceBesideBacklogLine();
    }
    if (!_sprite_buffer) _sprite_buffer = std::make_shared<CSpriteBuffer>();
    _sprite_buffer->Render(*this);
}

// Null when a picture of the set cannot be loaded. The parts of the spec marked as absent leave
// the components' own values in place.
std::shared_ptr<NButton> NButton::MakeBacklogVoiceButton(const BacklogVoiceButtonSpec& spec) {
    std::shared_ptr<NButton> button = Create(spec.name, spec.resources);
    if (!button) return nullptr;
    sButton& state = button->GetState(NStateGetMethod::CURRENT);
    if (auto* location = state.FindComponent<CLocation>(); location && spec.has_location) {
        location->screenspace_name = spec.screenspace_name;
        location->screenspace_index = spec.screenspace_index;
    }
    if (auto* transform = state.FindComponent<CTransform>()) transform->SetZ(spec.z);
    if (auto* renderable = state.FindComponent<CRenderable>(); renderable && spec.has_camera_relationship) {
        renderable->_camera_relationship = spec.camera_relationship;
    }
    // The type, the row and the location above must be set before binding, whose hit test and name
    // copy read them.
    button->triggerType = 1;
    button->SetBacklogVoiceIndex(spec.row);
    BindClickableCallbacks(*button);
    return button;
}

// An empty file in the result stands for no voice, whether the link, the core, the backlog or the
// line's voice is what is lacking. Callers test only that.
ShownLineVoice NButton::ShownVoice() {
    const BacklogLink& link = GetBacklogLink();
    if (!link.GetShownLineVoice || !CoreHelper::Core_Exists()) return {};
    const std::shared_ptr<NObj>& backlog = CoreHelper::Entities().pBacklog;
    if (!backlog) return {};
    return link.GetShownLineVoice(*backlog, _backlog_voice_index);
}

// Leaves the button where it is when there is no voice, text box or frame to go by.
void NButton::PlaceBesideBacklogLine() {
    const ShownLineVoice voice = ShownVoice();
    if (voice.file.empty()) return;
    const BacklogTextboxLookup& lookup = GetBacklogTextboxLookup();
    NTextbox* textbox = lookup ? lookup(*CoreHelper::Entities().pBacklog) : nullptr;
    if (!textbox) return;

    sTextbox& text = textbox->GetState(NStateGetMethod::CURRENT);
    sButton& state = GetState(NStateGetMethod::CURRENT);
    const std::optional<TextureInfo> frame = state.GetComponent<CSpriteAnimationCtrl>()->GetCurrentTextureInfo_Optional();
    if (!frame) return;
    const auto line_height = static_cast<float>(text.getTextLineSize());
    const CoreMath::Vector2<float> origin = text.GetComponent<CTransform>()->GetPositionXY();
    const CoreMath::Vector2<int> offset =
        CoreHelper::SysVars_Exists() ? CoreHelper::ReadingVars().backlog_voice_button_offset.getCurVal(true)
                                     : CoreMath::Vector2<int>{0, 0};
    const auto w = static_cast<float>(frame->size.x());
    const auto h = static_cast<float>(frame->size.y());
    state.GetComponent<CTransform>()->SetPositionXY(
        {origin.x() - w + static_cast<float>(offset.x()),
         origin.y() + static_cast<float>(voice.row + 1) * line_height - h + static_cast<float>(offset.y())});

    // The buttons fade with the backlog's text.
    CColour& colour = *state.GetComponent<CColour>();
    CoreMath::Colour own = colour.GetColourWorld();
    // Only the alpha is taken from the text; the other channels stay the button's.
    own.a = text.GetComponent<CColour>()->GetColourWorld().a;
    colour.SetColour(own);
}

void NButton::ReplayBacklogVoice() {
    const ShownLineVoice voice = ShownVoice();
    if (voice.file.empty()) return;
    if (CoreHelper::SysVars_Exists() && CoreHelper::ReadingVars().backlog_overwrite_playing_voices.getCurVal(true)) {
        DestroyVoices();
    }
    // Named after the replay's voice object so that a newer replay replaces a waiting one.
    EventFunction event(kBacklogReplayVoiceName, [voice] { PlayBacklogVoice(voice); });
    event.kind = EventFunctionKind::object;
    CoreHelper::PushEventFunctionImmediate(std::move(event), EventFunctionPushMode::replace);
}

// Replaces the player set before; an empty function leaves replays silent.
void SetBacklogVoicePlayer(BacklogVoicePlayer player) { VoicePlayer() = std::move(player); }

// Builds the voice command's arguments as a script line would have given them and hands them to
// the player that was set. If the command is not registered, the plain name voice fills the first
// token so the other arguments keep their positions.
void PlayBacklogVoice(const ShownLineVoice& voice) {
    const NCommand* command = FindRegisteredCommand(L"voice");
    ParseInfo info;
    // Built token by token: an empty argument keeps its place and a blank in a path stays in
    // its argument.
    info.tokens = {command ? command->GetRegisteredName() : std::wstring(L"voice"), kBacklogReplayVoiceName, voice.file,
                   voice.arg3, voice.arg4};
    info.line = JoinTokens(info.tokens);
    info.line_non_parsed = info.line;
    // Not read from a script: the voice command plays without fetching the file first.
    info.parse_type = 1;
    info.source_parser_unique_id = GetScriptServices().CurParserUniqueId();
    DestroyVoices();
    if (const BacklogVoicePlayer& play = VoicePlayer()) play(info, false, true);
}

// Takes the name out of its wait group so that the group does not go on listing a button that has
// ended. The group itself stays, even when this was its last name. The index finds an existing
// entry, as the prefix was just read from the same map.
void NButton::OnTerminate() {
    const std::wstring prefix = GetWaitGroupPrefix();
    if (!prefix.empty()) {
        CoreHelper::InputVars().btn_wait_group_prefixes.getCurValForWrite().Write()[prefix].names.erase(GetName());
    }
    StateObj<sButton>::OnTerminate();
}

} // namespace kmr
