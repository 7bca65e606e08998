#pragma once
// NTimer: runs one command line once a duration has passed, once or period after period. It
// counts only in play mode, while its screen space is on top and its play state is playing, so
// pausing or stopping a parent holds it too. Engine thread only.

#include <memory>
#include <string>

#include "scene/StateObj.h"

namespace pugi {
class xml_node;
}

namespace kmr {

class sTimer : public NState_Abstract {
public:
    // CPlayable (playing) and CTweenCtrl after the node and location.
    sTimer();

    bool repeat = false;
    float duration_ms = 0;
    float passed_ms = 0;
    // Evaluated again at the start of every repeated period, so each may have its own length.
    std::wstring duration_ms_eval_expression;
    // Kept without one pair of surrounding quotes.
    std::wstring exec_cmd;
};

class NTimer : public StateObj<sTimer> {
public:
    explicit NTimer(std::wstring name);
    ~NTimer() override;

    // Null (after the expression's own error and a failed check) when the expression gives no
    // number.
    static std::shared_ptr<NTimer> Create(std::wstring name, bool repeat, const std::wstring& expression,
                                          const std::wstring& command);
    // From a saved "obj" element, with its saved counted time and duration; its expression is
    // not evaluated. Null when a value is refused.
    static std::shared_ptr<NTimer> CreateFromData(pugi::xml_node obj_node);

    // One timer step per update frame. The counted time is written into the latest version in
    // place: it is not a script line's change, and must never be split over line versions.
    void Update() override;
    void Draw() override {}
    void SaveToData(pugi::xml_node obj) override;

private:
    // The timer with its fields set and the duration left at 0.
    static std::shared_ptr<NTimer> Make(std::wstring name, bool repeat, const std::wstring& expression,
                                        const std::wstring& command);
};

} // namespace kmr
