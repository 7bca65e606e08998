#pragma once
// TweenInfo: the value record of one tween. It names what is driven (an object, or a variable by
// its name), which property (the tween kind), the easing curve, how long it runs, the start and
// destination value of each channel and the per-kind working values, plus the script line, screen
// space and parser that started it. Records are copied by value, compared, saved and restored.
//
// The record sits with the scene, whose tween controller holds it. The members that belong to
// the running of tweens are defined above the scene, beside what they serve (IsFixedUpdateTween
// and HandleEnd in tween/TweenMgr.cpp, BindSourceParser and TrySyncWithParser in
// tween/TweenSync.cpp); the scene reaches them only through the controller's installed steps
// (TweenCtrlSteps).
// Engine thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pugi {
class xml_node;
}

namespace kmr {

class NObj;

enum class TweenType : std::uint8_t {
    Colour = 0,
    HSL = 1,
    SpeedX = 2,
    SpeedY = 3,
    SpeedZ = 4,
    AccelerationX = 5,
    AccelerationY = 6,
    AccelerationZ = 7,
    MoveX = 8,
    MoveY = 9,
    MoveZ = 10,     // stored z units (100 per script z unit)
    MoveLayer = 11, // script z units
    LocalMoveX = 12,
    LocalMoveY = 13,
    LocalMoveZ = 14,
    TileMoveX = 15,
    TileMoveY = 16,
    RotateX = 17,
    RotateY = 18,
    RotateZ = 19,
    ZoomX = 20,
    ZoomY = 21,
    ZoomZ = 22,
    Volume = 23,
    VarChange = 24,
    Shader = 25,
    DelayedDestroy = 26,
    Jump = 27,
    Idle = 28,
    unknown = 29,
};

// The easing number. Values without a name of their own (0, 20, 23 and up) ease linearly.
enum class TweenMethod : std::uint8_t {
    Linear = 1,
    QuadIn = 2,
    QuadOut = 3,
    QuadInOut = 4,
    ExpoIn = 5,
    ExpoOut = 6,
    ExpoInOut = 7,
    CircIn = 8,
    CircOut = 9,
    CircInOut = 10,
    BackIn = 11,
    BackOut = 12,
    BackInOut = 13,
    ElasticIn = 14,
    ElasticOut = 15,
    ElasticInOut = 16,
    BounceIn = 17,
    BounceOut = 18,
    BounceInOut = 19,
    Idle = 21,     // runs its time, applies nothing
    unknown = 22,
};

enum class TweenPlayType : std::int32_t {
    Once = 0,
    Loop = 1,
    PingPong = 2,  // start and destination swap at each end
};

// Bits of the stop-on-collision word that the speed and acceleration kinds keep as a float in
// extra_data; readers take its integer part.
enum StopOnCollisionFlags : std::int32_t {
    StopOnCollisionXPlus = 1,
    StopOnCollisionXMinus = 2,
    StopOnCollisionYPlus = 4,
    StopOnCollisionYMinus = 8,
    StopOnCollisionZPlus = 16,
    StopOnCollisionZMinus = 32,
};

// In start and destination values: the largest finite float stands for the target's present
// value, the smallest normal float for a channel the tween leaves alone.
inline constexpr float kTweenCurrentValueMarker = 3.40282347e38f;
inline constexpr float kTweenKeepMarker = 1.17549435e-38f;

struct TweenInfo {
    // The "none" alternative of the target: only ever default-made, saved as no name.
    struct NoTarget {
        bool operator==(const NoTarget&) const = default;
    };
    using Target = std::variant<NoTarget, NObj*, std::wstring>;

    enum class DurationType : std::int32_t {
        total_time_ms = 0,
        unit_per_sec = 1,           // time holds units per second; the distance sets the length
        endless = 2,                // never ends by time; runs only in play mode
        total_time_ms_endless = 3,  // time holds the easing length; never ends by time
    };

    struct Duration {
        DurationType type = DurationType::total_time_ms;
        double time = 0;
        bool one_frame_only = false;
        bool operator==(const Duration&) const = default;
    };

    // The defaults of a record about to be read from save data: unknown kind and method.
    TweenInfo();
    // What every tween command builds. Reports unequal value lengths and the unknown method
    // and goes on; computes _duration_ms. The line and screen space are those current now.
    TweenInfo(Target target, TweenType tweenType, TweenMethod tweenMethod_, Duration duration,
              const std::vector<float>& initVals, const std::vector<float>& destVals, bool killEntityWhenDone);

    // The object's current name, the name target, or "_undefined_target_".
    std::wstring GetTargetName() const;
    // n legs for a loop, 2n for a ping-pong, unbounded otherwise; a negative n changes nothing.
    void SetRepetitions(std::int32_t n);
    std::int32_t GetRepetitionTarget() const { return tween_reps_dest; }

    // Tweens with an easing length of their own and a curve other than linear run in the fixed
    // steps, so that their curve does not depend on the frame rate; all others in every tick.
    bool IsFixedUpdateTween() const;
    // Whether the tween has finished after a step that reached `time`. A repeating tween that
    // starts another run (or leg) instead gets its time set back to 0 here.
    bool HandleEnd(double& time);

    // Records the parser that started the tween: the one with that unique id, or without an id
    // the parser that is parsing a line. A tween bound while its parser tries a "." line becomes
    // the line's sync tween (TrySyncWithParser). No such parser: nothing changes.
    TweenInfo& BindSourceParser(std::optional<std::int32_t> parserUniqueId = std::nullopt);
    // Makes the bound parser wait for this tween; false (and no longer a sync tween) when the
    // parser does not take the wait, as when an earlier tween of the same line took it.
    bool TrySyncWithParser();

    // Compares the saved fields; target, _replaced_running and _duration_ms take no part.
    bool operator==(const TweenInfo& other) const;

    // A new record from a "TweenInfo" element (its target always a name), or null after a
    // failed check for another element.
    static std::unique_ptr<TweenInfo> CreateFromData(const pugi::xml_node& tweeninfo_node);
    // Appends a "TweenInfo" element to the node.
    void SaveToData(pugi::xml_node node) const;

    Target target;
    TweenType tweenType = TweenType::unknown;
    TweenMethod method = TweenMethod::unknown;
    bool killEntityWhenDone = false;
    std::wstring source_script_custom_id;
    std::int32_t source_script_id = -1;
    std::int32_t trigger_line = -1;
    bool isSyncCmd = false;
    std::wstring screenspace_name;
    // 0: finished at once while the reader skips text; 2: never finished early.
    std::int32_t skip_condition = 0;
    double passed_ms = 0;
    bool _replaced_running = false;  // not saved
    Duration duration;
    std::wstring tween_loop_cmd;
    TweenPlayType tween_play_type = TweenPlayType::Once;
    std::int32_t tween_reps_dest = -1;
    std::int32_t tween_reps_cur = -1;
    std::vector<float> initVals;
    std::vector<float> destVals;
    std::vector<float> extra_data;
    double _duration_ms = 0;
};

} // namespace kmr
