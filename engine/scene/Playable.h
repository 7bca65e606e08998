#pragma once
// CPlayable: an object's play state (playing, paused, stopped ...), which its tweens and shader
// effects consult and which sound and movie objects drive their players with. CVolume: the
// loudness factor of a sound or movie object.
//
// The state an object reads is inherited down the tree: through the unbroken chain of ancestors
// that carry a CPlayable, a stopped one stops every object below it, else a paused one pauses
// it, else the object's own state counts. Media objects connect their player through a state
// source (what the player really does) and a change function (makes the player follow); a source
// that answers `unknown` (no player to ask, as without a sound device) leaves the stored state.
// Engine thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "scene/Component.h"

namespace kmr {

enum class PlayState : std::uint8_t {
    unknown = 0,  // no state; the previous state passed with a notification
    not_started = 1,
    stopped = 2,
    finished = 3,  // a player ran to its end
    paused = 4,
    playing = 5,
};

class CPlayable : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::Playable;

    using OnChange = std::function<void(const PlayState& state, const PlayState& previous)>;
    using StateSource = std::function<PlayState()>;

    explicit CPlayable(PlayState state) : CComponent(kOrdinal), _state(state) {}
    CPlayable(const CPlayable& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;
    // Follows the state source: when the player's state differs from the stored one, stores it
    // on the writable version of the current line.
    void Update() override;
    // Notifications only: the player pauses while the object is not alive, and resumes the
    // stored state when it comes back; the stored state itself does not change.
    void OnRevive() override;
    void OnTerminate() override;

    // Null after a failed check for an element of another name. A missing "_state" keeps the
    // given state (what the object's record starts with), so a partial save stays playable.
    static std::unique_ptr<CPlayable> CreateFromData(pugi::xml_node component_node,
                                                     PlayState fallback = PlayState::not_started);

    // The effective state (see the header comment).
    PlayState GetPlayState() const;
    // The component's own stored state, whatever its ancestors do.
    PlayState GetOwnPlayState() const { return _state; }
    PlayState GetPreviousPlayState() const { return _state_prev; }
    // notify_only: call on_change with (state, unknown) and change nothing. Otherwise the state
    // source (when set) refreshes the stored state first; setting playing on a playing
    // component does nothing, any other state is stored (again) and reported to on_change.
    void SetPlayState(PlayState state, bool notify_only = false);

    void SetStateSource(StateSource source) { state_source = std::move(source); }
    void SetOnChange(OnChange on_change_function) { on_change = std::move(on_change_function); }

private:
    PlayState _state;
    PlayState _state_prev = PlayState::not_started;
    OnChange on_change;
    StateSource state_source;
};

class CVolume : public CComponent {
public:
    static constexpr ComponentOrdinal kOrdinal = ComponentOrdinal::Volume;

    CVolume() : CComponent(kOrdinal) {}
    CVolume(const CVolume& other) = default;

    std::unique_ptr<CComponent> Clone() const override;
    void SaveToData(pugi::xml_node components) override;

    // Null after a failed check for an element of another name; a missing "val" reads 0.
    static std::unique_ptr<CVolume> CreateFromData(pugi::xml_node component_node);

    // Linear loudness factor, multiplied with the system volume settings by the media objects.
    float val = 0.0f;
};

} // namespace kmr
