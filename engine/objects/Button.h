#pragma once
// NButton: an image that reacts to the pointer. It shows one picture of its UIBasicRes for each
// of its states, plays the set's sounds when the pointer comes over it and when it is pressed,
// can be highlighted by a script condition, and a click marks its wait group and releases a
// parser waiting for a button of its prefix. The pointer logic is its CClickable's: the button
// installs a hit test and one callback per clickable state (BindClickableCallbacks).
//
// Trigger type 1 buttons replay the voice of a backlog line; they are neither drawn nor react
// while the backlog is hidden or their line has no voice. Trigger type 2 buttons carry a click
// line in their CClickable, which the clickable runs itself; the button treats them as type 0.
//
//   auto button = NButton::Create(L"btn_start", UIBasicRes::FillMissing(set));
//   ... place it ...
//   NButton::BindClickableCallbacks(*button);
//
// Sounds go through the sound-effect command's handler, found in the command table by name.
// Engine thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Rect.h"
#include "scene/StateObj.h"
#include "state/UIBasicRes.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class CSpriteBuffer;
struct BacklogVoiceButtonSpec;
struct ParseInfo;
struct ShownLineVoice;
struct TextureInfo;

// The voice command's play routine for a backlog voice replay: plays the line, recording the
// voice for the backlog only when asked and stopping voices still sounding when asked. The voice
// command installs it; until then a replay does nothing. Pass {} to remove it (tests).
// The voice object a backlog replay plays under; a new voice line stops it.
inline constexpr wchar_t kBacklogReplayVoiceName[] = L"vn_sysVoice_backlogReplay";

using BacklogVoicePlayer =
    std::function<void(const ParseInfo& info, bool record_for_backlog, bool stop_sounding_voices)>;
void SetBacklogVoicePlayer(BacklogVoicePlayer player);

// The replay of a backlog line's voice, run from the immediate queue: every voice object is
// destroyed, then the voice command plays the line's voice as "vn_sysVoice_backlogReplay",
// unrecorded, so it never attaches to a later backlog line.
void PlayBacklogVoice(const ShownLineVoice& voice);

// Queues the sound-effect command for a UI object's sound on the immediate queue: one waits per
// owner at a time (a newer one replaces it), and it is dropped when the owner is gone by then.
void PostObjectSound(const std::wstring& owner, std::wstring sound_object, const std::wstring& path);

// Whether the pixel (x, y) of a frame, counted from the frame's top-left corner, is drawn
// (alpha above 0). A sheet frame lies at an offset in its texture; outside the frame: false.
bool IsFramePixelVisible(const TextureInfo& frame, int x, int y);

enum class BtnState : std::uint8_t {
    untouched = 0,    // the pointer is off it
    touched = 1,      // the pointer is over it
    clicked = 2,      // just pressed
    selected = 3,     // a press released over it; the last picture stays
    highlighted = 5,  // its highlight condition holds
    none = 6,         // nothing written yet: the base of the state history
};

// Inside when min(left, left + width) <= x < max(left, left + width), likewise vertically: the
// left and top edges belong to the rectangle, the right and bottom ones do not.
bool IsInsideRect(const CoreMath::Rect<float>& rect, float x, float y);

class sButton : public NState_Abstract {
public:
    // CRenderable, CSpriteAnimationCtrl, CTransform, CColour, CPlayable (playing), CTweenCtrl,
    // CClickable, CMask, CShaderCtrl and CLocation after the node and location every record has.
    sButton();

    UIBasicRes resources;
    // In pixels of the shown picture from its top-left corner; Create sets the whole picture.
    CoreMath::Rect<float> touchArea{0.0f, 0.0f, 0.0f, 0.0f};
    // In pointer (screen) coordinates; applies only while useTouchAreaScreen is set.
    CoreMath::Rect<float> touchAreaScreen{0.0f, 0.0f, 0.0f, 0.0f};
    bool useTouchAreaScreen = false;
    // An expression; the button is highlighted while it evaluates to "true". Empty: never.
    std::wstring highlightCondition;
};

class NButton : public StateObj<sButton> {
public:
    explicit NButton(std::wstring name);
    ~NButton() override;

    // Loads the untouched, touched and clicked pictures in that order (null when one cannot be
    // loaded), and sizes the button and its touch area by the last, the clicked picture.
    static std::shared_ptr<NButton> Create(std::wstring name, const UIBasicRes& set);
    // From a saved "obj" element: the "UIBasicRes" child, the object part and the properties,
    // then the callbacks. Null after a failed check or when the pictures cannot be loaded.
    static std::shared_ptr<NButton> CreateFromData(pugi::xml_node obj_node);
    // Installs the hit test and the state callbacks on the current clickable (replacing earlier
    // ones), gives it the button's screen space, and starts in touched or untouched from the
    // pointer, silently.
    static void BindClickableCallbacks(NButton& button);
    // A voice button of the backlog's page (its trigger type 1), named, pictured and placed from
    // `spec` (row, location, depth, camera relationship) and bound; not added to the scene. Null when its pictures cannot be loaded. The core installs
    // it as the backlog's voice button maker.
    static std::shared_ptr<NButton> MakeBacklogVoiceButton(const BacklogVoiceButtonSpec& spec);

    // Shows the state's picture (the highlighted one while highlighted) and, when the state is
    // new, plays its sound and applies a click; true when it wrote a new state.
    bool SetState(BtnState s);
    // Whether the pointer is on the button now.
    bool HitTest();
    bool IsHighlighted();
    void ApplyStateImage(BtnState s);
    // In play mode, a selection marks the button's wait group and freezes the button in its
    // clicked state; a voice button replays its voice.
    void ApplyClickEffects(BtnState s);
    // The prefix of the wait group whose names hold the button's name; empty when none does.
    std::wstring GetWaitGroupPrefix();

    // The state history's current value, later versions erased first.
    BtnState GetBtnState();

    bool GetIgnoreTrans() const { return _ignore_trans; }
    // What a click does, from the line's tokens at the index on: nothing left or "none", no
    // action; "backlogVoiceReplay" and a number, that backlog line's voice; anything else, the
    // rest of the line becomes the click line of the newest clickable version. False, changing
    // nothing, for "backlogVoiceReplay" without a number.
    bool SetClickAction(const std::vector<std::wstring>& tokens, std::size_t index);
    void SetBacklogVoiceIndex(std::int32_t index) { _backlog_voice_index = index; }
    std::int32_t GetBacklogVoiceIndex() const { return _backlog_voice_index; }
    // Places a voice button beside its shown backlog line (its bottom-right corner at the layout
    // textbox's left edge, on the bottom of the line, moved by the system state's offset) and
    // gives it the text's alpha. Written into the current version: it is redone every frame.
    void PlaceBesideBacklogLine();
    // Queues the replay of its line's voice; of several replays asked for before the queue
    // runs, the last one plays. With backlog_overwrite_playing_voices the voices still
    // sounding stop at once.
    void ReplayBacklogVoice();

    void Update() override;
    void Draw() override;
    void OnTerminate() override;
    void SaveToData(pugi::xml_node obj) override;

    // Set by the makers: the hit test also needs a visible pixel ("ignoreTrans").
    bool _ignore_trans = false;
    // 0 ordinary, 1 backlog voice replay, 2 click line in the clickable (treated as 0 here).
    std::uint8_t triggerType = 0;

    // Null until the first draw.
    const std::shared_ptr<CSpriteBuffer>& GetSpriteBuffer() const { return _sprite_buffer; }

private:
    // Trigger type 1: whether the backlog is shown and the button's line has a voice.
    bool HasShownBacklogVoice();
    // The backlog's answer for the button's line; no voice without a backlog or its link.
    ShownLineVoice ShownVoice();
    void PostSound(const wchar_t* suffix, const std::wstring& path);
    void ReleaseSelectionWait();

    LineTrackVar<BtnState> _btn_state{BtnState::none};
    std::int32_t _backlog_voice_index = -1;
    std::shared_ptr<CSpriteBuffer> _sprite_buffer;
};

} // namespace kmr
