/*
 * Counts update time against a duration and runs a command when the duration is reached. Create
 * evaluates the duration expression and CreateFromData takes the saved number, and both use Make
 * for the other fields. Update then does the counting: a single-shot timer destroys itself after
 * its command, while a repeating one goes back to zero and evaluates the expression for its next
 * period.
 */
#include "objects/Timer.h"

#include <pugixml.hpp>

#include "runtime/CoreHelper.h"
#include "runtime/TimeMgr.h"
#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "scene/Location.h"
#include "scene/ObjData.h"
#include "scene/Playable.h"
#include "scene/TweenCtrl.h"
#include "script/ParseHandler.h"
#include "vars/VarParserMgr.h"

namespace kmr {

namespace {

// The expression's number; false (after the manager's own error) when it gives none.
bool EvalDuration(const std::wstring& expression, double& value) {
    if (!CVarParserMgr::Exists()) {
        KMR_CHECK(CVarParserMgr::Exists());
        return false;
    }
    const auto [number, failed] = CVarParserMgr::GetInstance().EvalNumber(expression);
    // Written even when the evaluation failed, so a caller may use the value only after a true
    // result.
    value = number;
    return !failed;
}

} // namespace

sTimer::sTimer() {
    AddComponent<CPlayable>(PlayState::playing);
    AddComponent<CTweenCtrl>();
}

NTimer::NTimer(std::wstring name) : StateObj<sTimer>(NType::timer, std::move(name)) {}

NTimer::~NTimer() = default;

std::shared_ptr<NTimer> NTimer::Make(std::wstring name, bool repeat, const std::wstring& expression,
                                     const std::wstring& command) {
    // The duration is left for the caller to set. Until that is done it is 0, which Update would
    // take as already reached.
    auto obj = kmr::MakePooled<NTimer>(std::move(name));
    sTimer& state = obj->GetState(NStateGetMethod::CURRENT);
    state.repeat = repeat;
    state.duration_ms_eval_expression = expression;
    state.passed_ms = 0;
    state.exec_cmd = NHelper::StripQuotes(command);
    return obj;
}

std::shared_ptr<NTimer> NTimer::Create(std::wstring name, bool repeat, const std::wstring& expression,
                                       const std::wstring& command) {
    double duration = 0;
    // Evaluated before Make, so an expression without a number creates no timer at all.
    const bool error = !EvalDuration(expression, duration);
    if (error) {
        KMR_CHECK(!error);
        return nullptr;
    }
    std::shared_ptr<NTimer> obj = Make(std::move(name), repeat, expression, command);
    obj->GetState(NStateGetMethod::CURRENT).duration_ms = static_cast<float>(duration);
    return obj;
}

std::shared_ptr<NTimer> NTimer::CreateFromData(pugi::xml_node obj_node) {
    if (!obj_node) {
        KMR_CHECK(obj_node);
        return nullptr;
    }
    const pugi::xml_node properties = obj_node.child("properties");
    const std::wstring name = NHelper::Utf8ToWString(obj_node.attribute("name").as_string());
    const std::wstring expression =
        NHelper::Utf8ToWString(properties.attribute("duration_ms_eval_expression").as_string());
    const std::wstring command = NHelper::Utf8ToWString(properties.attribute("exec_cmd").as_string());
    bool repeat = false;
    // Finite times; the time passed only grows from 0. (A script may give a negative length.)
    constexpr double kMaxMs = 3.4028234663852886e38;
    float duration_ms = 0.0f;
    float passed_ms = 0.0f;
    // The tests stop at the first refused value, and no timer has been made by then. The bounds on
    // passed_ms keep out negative times, which would lengthen the running period; duration_ms is
    // read without such bounds.
    if (!ReadSavedBool(properties, "repeat", repeat) ||
        !ReadSavedFloat(properties, "duration_ms", duration_ms) ||
        !ReadSavedFloat(properties, "passed_ms", passed_ms, false, 0.0, kMaxMs)) {
        return nullptr;
    }

    // The saved duration is the one the timer runs with: nothing a save holds is evaluated while
    // it loads (an expression can call functions that write files). A repeating timer evaluates
    // its expression again only when a period ends, as the script that made it did.
    std::shared_ptr<NTimer> obj = Make(name, repeat, expression, command);
    if (!InitSavedObj(obj.get(), obj_node)) return nullptr;
    sTimer& state = obj->GetState(NStateGetMethod::CURRENT);
    state.duration_ms = duration_ms;
    state.passed_ms = passed_ms;
    return obj;
}

void NTimer::Update() {
    if (!CoreHelper::IsPlayMode()) return;
    // Comes before the screen space and play state tests, so the state update goes on in play mode
    // even while the count stands still.
    UpdateState();
    sTimer& state = _states.getCurValInPlace(true);
    if (!state.GetComponent<CLocation>()->IsCurrentScreenSpace()) return;

    switch (state.GetComponent<CPlayable>()->GetPlayState()) {
    case PlayState::stopped:
        // Stopping loses the time counted and pausing keeps it. A timer at 300 of 1000 ms that is
        // stopped needs the full 1000 ms again, but after a pause it needs 700.
        state.passed_ms = 0;
        return;
    case PlayState::playing:
        break;
    default:
        return;
    }

    // Without a time manager the count does not grow, but the comparison below is still made.
    const double delta = CTimeMgr::Exists() ? CTimeMgr::GetInstance().GetDeltaUpdateMs() : 0.0;
    state.passed_ms = static_cast<float>(static_cast<double>(state.passed_ms) + delta);
    // Reaching the duration exactly is enough. At 990 of 1000 ms a frame of 50 ms gives 1040, and
    // the command runs once. A duration of 0 or less is met in the first frame that counts, and
    // one frame never runs the command more than once.
    if (state.passed_ms < state.duration_ms) return;

    // The command runs under the id of the parser stored in the timer's location.
    ParseHandler(GetName(), state.exec_cmd).Execute(state.GetComponent<CLocation>()->parser_unique_id);
    // Time beyond the period is dropped: every period counts its full length.
    state.passed_ms = 0;
    if (!state.repeat) {
        Destroy();
        return;
    }
    double duration = 0;
    if (EvalDuration(state.duration_ms_eval_expression, duration)) {
        state.duration_ms = static_cast<float>(duration);
    } else {
        KMR_LOG_ERROR(L"{} does not evaluate to duration for timer: {}", state.duration_ms_eval_expression, GetName());
        // A duration of 0 does not stop the timer: the next frame that counts runs the command and
        // tries the expression again.
        state.duration_ms = 0;
    }
}

void NTimer::SaveToData(pugi::xml_node obj) {
    NObj::SaveToData(obj);
    const sTimer& state = GetState(NStateGetMethod::CURRENT);
    pugi::xml_node properties = obj.append_child("properties");
    // Both the expression and its last result are saved: the number finishes the running period
    // after a load, and the expression gives the length of later ones.
    properties.append_attribute("repeat") = state.repeat;
    properties.append_attribute("duration_ms_eval_expression") =
        NHelper::WStringToUtf8(state.duration_ms_eval_expression).c_str();
    properties.append_attribute("duration_ms") = state.duration_ms;
    properties.append_attribute("passed_ms") = state.passed_ms;
    properties.append_attribute("exec_cmd") = NHelper::WStringToUtf8(state.exec_cmd).c_str();
}

} // namespace kmr
