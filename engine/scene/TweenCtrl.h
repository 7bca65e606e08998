#pragma once
// CTweenCtrl: the tweens running on one scene object. It refuses the kinds the object does not
// take, lets a new tween replace a running one of its kind, steps its tweens every frame and
// every fixed step, destroys its object when a finishing tween asks for it, runs a queue of
// command lines each after its own delay (the tween stack), and lets a parser that waits on one
// of its tweens go when the object goes away.
//
// The controller is part of its object's state record, so its tweens, exclusions and stack roll
// back with the script line. The tween manager lives above the scene: the core's start-up
// registers the steps the controller calls (SetTweenCtrlSteps); tests install fakes.
// Engine thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "scene/Component.h"
#include "scene/TweenInfo.h"

namespace kmr {

using TweenTypeSet = std::unordered_set<TweenType>;

// What the controller asks of the tween manager. A missing step means there is no manager: a
// tween does not advance, runs in the frame pass, binds to no parser and releases none.
struct TweenCtrlSteps {
    // One step of the tween: 0 it goes on, 1 it ended, 2 it ended and its object is to go.
    std::function<std::uint8_t(TweenInfo& tween, double step_ms)> execTween;
    // Whether the tween runs in the fixed steps (also known as RunsInFixedUpdate).
    std::function<bool(const TweenInfo& tween)> IsFixedUpdateTween;
    // Records the parser that is parsing the line and takes its "." wait (also BindToParser).
    std::function<void(TweenInfo& tween)> BindSourceParser;
    // Lets the parser waiting for this sync tween read on; true when it did.
    std::function<bool(const TweenInfo& tween)> release_parser_sync_cmd_state_if_needed;
};

// Replaces the installed steps; {} removes them.
void SetTweenCtrlSteps(TweenCtrlSteps steps);
const TweenCtrlSteps& GetTweenCtrlSteps();

// One queued command line of the tween stack.
struct TweenStackEntry {
    float wait_ms = 0.0f;  // never negative
    std::wstring command;
};

class CTweenCtrl : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::TweenCtrl;

    CTweenCtrl() : CComponent(kOrdinal, kPhaseUpdate | kPhaseFixed) {}
    // Duplicates everything, the running tweens included.
    CTweenCtrl(const CTweenCtrl& other) = default;
    // Releases like OnRelease.
    ~CTweenCtrl() override;

    // The stand-alone game starts each new line version with the forced exclusions only; the
    // editor carries everything, so a preview of any line shows its running tweens.
    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;
    // The frame-rate tweens with the frame's delta, then at most one due stack entry.
    void Update() override;
    // The fixed-rate tweens with the fixed lapse.
    void Update_Fixed() override;
    void OnRelease() override;
    void OnTerminate() override;

    // Starts a tween; the call sets fields on it (the replacement flag, its parser). False when
    // refused or malformed; true also when it was dropped as excluded by request or as a no-op.
    bool PushTween(TweenInfo& tween);
    // False (logged) for a negative wait.
    bool AddToTweenStack(TweenStackEntry entry);
    // The accumulated wait is kept.
    void ClearTweenStack() { _tween_stack.clear(); }
    // Drops every running tween without applying it; a parser waiting on one reads on.
    void ClearTweens();
    // Each running tween ends at its next step.
    void FinishTweens();

    void SetExcludedTweenTypesForced(TweenTypeSet types) { _excluded_tween_types_forced = std::move(types); }
    // A type counts as excluded while any requester holds it. Adding ends the running tweens
    // of the types at their next step; removing keeps emptied entries.
    void AddExclusionRequests(const TweenTypeSet& types, const std::wstring& requester);
    void RemoveExclusionRequests(const TweenTypeSet& types, const std::wstring& requester);

    bool HasTween() const { return !_tweens.empty(); }
    bool HasSyncTween() const;
    bool HasDestroyTween() const;
    bool HasTweenOfTypes(const TweenTypeSet& types) const;
    // Copies of the first sync tween, or the first tween of the type.
    std::optional<TweenInfo> GetSyncTween() const;
    std::optional<TweenInfo> GetTweenOfType(TweenType type) const;
    bool HasTweenInCurrentScreenSpace() const;
    // Nothing queued on the stack and every running tween endless (true when empty).
    bool HasOnlyEndlessTweens() const;
    // Outside play mode and while text is skipped every Update runs one stack entry.
    static bool IsTweenStackImmediate();

    // The object is going: in play mode with the engine running, every waiting parser of its
    // sync tweens reads on; then the tweens are dropped. The stack and exclusions stay.
    void Release();

    // Null after a failed check for an element of another name or a tween that does not
    // rebuild. The stack's accumulated wait starts again at 0.
    static std::unique_ptr<CTweenCtrl> CreateFromData(pugi::xml_node component_node);

    const std::list<TweenInfo>& GetTweens() const { return _tweens; }
    const std::deque<TweenStackEntry>& GetTweenStack() const { return _tween_stack; }
    const TweenTypeSet& GetExcludedTweenTypesForced() const { return _excluded_tween_types_forced; }
    float GetTweenStackPassedMs() const { return _tween_stack_passed_ms; }

private:
    // One pass over the tweens of one rate.
    void StepTweens(bool fixedStep, double step_ms);
    bool IsPaused() const;
    // Drops every running tween; release: first lets their waiting parsers read on.
    void DropTweens(bool release);

    // A list, so that a pass unlinks ended tweens without moving the others.
    std::list<TweenInfo> _tweens;
    TweenTypeSet _excluded_tween_types_forced;
    std::unordered_map<TweenType, std::unordered_set<std::wstring>> _excluded_tween_types_requested;
    std::deque<TweenStackEntry> _tween_stack;
    float _tween_stack_passed_ms = 0.0f;
};

} // namespace kmr
