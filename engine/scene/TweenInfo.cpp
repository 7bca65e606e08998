/*
 * Builds, compares, saves and restores tween records. The value constructor takes the script line
 * and screen space current at that moment and turns the duration setting into a length in
 * milliseconds. SaveToData writes that length beside the setting, and CreateFromData reads it back
 * instead of working it out again. The two must agree on attribute names and on the numbers behind
 * the enums. Reading is all or nothing: a number that its field cannot hold discards the whole
 * record.
 */
#include "scene/TweenInfo.h"

#include <cmath>

#include <pugixml.hpp>

#include "foundation/Helper.h"
#include "foundation/Log.h"
#include "foundation/SavedValue.h"
#include "scene/LineContext.h"
#include "scene/Obj.h"
#include "scene/SceneHooks.h"

namespace kmr {

namespace {

// Vector order is kept by the order of the child elements, and LoadValues relies on it. An empty
// vector still writes its list element, which loads back as empty.
void SaveValues(pugi::xml_node parent, const char* name, const std::vector<float>& values) {
    pugi::xml_node list = parent.append_child(name);
    for (float value : values) list.append_child("val").append_attribute("val") = value;
}

// Every child counts, whatever its name: hand-edited saves name them loosely. A value that is no
// finite number refuses the tween (a tween towards not-a-number never settles anywhere).
bool LoadValues(const pugi::xml_node& parent, const char* name, std::vector<float>& values) {
    // In pugixml a missing list is a null node without children, so it loads as an empty vector
    // and succeeds. Values are appended, so the caller passes a vector that is still empty.
    for (pugi::xml_node child : parent.child(name).children()) {
        // Comments and stray text between the elements are nodes too; without this skip they would
        // be read as values.
        if (child.type() != pugi::node_element) continue;
        float value = 0.0f;
        // Values read before the bad one stay in the vector, so the caller has to drop the record
        // on false.
        if (!ReadSavedFloat(child, "val", value)) return false;
        values.push_back(value);
    }
    return true;
}

} // namespace

TweenInfo::TweenInfo() = default;

TweenInfo::TweenInfo(Target target_, TweenType tweenType_, TweenMethod tweenMethod_, Duration duration_,
                     const std::vector<float>& initVals_, const std::vector<float>& destVals_,
                     bool killEntityWhenDone_)
    : target(std::move(target_)),
      tweenType(tweenType_),
      method(tweenMethod_),
      killEntityWhenDone(killEntityWhenDone_),
      trigger_line(LineContextCurLine()),
      screenspace_name(CurrentScreenSpaceName()),
      duration(duration_),
      initVals(initVals_),
      destVals(destVals_) {
    KMR_CHECK(initVals.size() == destVals.size());
    KMR_CHECK(tweenMethod_ != TweenMethod::unknown);
    switch (duration.type) {
    // A negative or NaN time is stored here as it is and becomes 0 in the clamp after the switch.
    case DurationType::total_time_ms:
    case DurationType::total_time_ms_endless:
        _duration_ms = duration.time;
        break;
    case DurationType::unit_per_sec:
        if (method == TweenMethod::Linear) {
            double sum = 0;
            // Unequal lengths are reported above without stopping the constructor, so only the
            // channels present in both vectors are measured; going by the longer one would read
            // past the end of the other.
            const size_t count = std::min(initVals.size(), destVals.size());
            for (size_t i = 0; i < count; ++i) {
                // The length is the straight-line distance over all channels divided by the speed:
                // from {0, 0} to {3, 4} at 10 units per second, sum is 25, the distance 5 and the
                // length 500 ms. Working in double keeps the squares of large float differences
                // from overflowing.
                const double delta = static_cast<double>(destVals[i]) - static_cast<double>(initVals[i]);
                sum += delta * delta;
            }
            _duration_ms = std::sqrt(sum) / duration.time * 1000.0;
        } else {
            // The tween is still built after the log entry, with a length of 0.
            KMR_LOG_ERROR(L"cannot use unit_per_sec tween on acceleration != TweenMethod::Linear");
            _duration_ms = 0;
        }
        break;
    case DurationType::endless:
        _duration_ms = 0;
        break;
    default:
        KMR_CHECK(false);
        break;
    }
    // Also catches the NaN of a zero distance at zero speed.
    if (!(_duration_ms >= 0)) _duration_ms = 0;
}

std::wstring TweenInfo::GetTargetName() const {
    // A null object pointer falls through to the placeholder. Any other pointer is dereferenced,
    // so the object must still be alive.
    if (const auto* obj = std::get_if<NObj*>(&target); obj && *obj) return (*obj)->GetName();
    if (const auto* name = std::get_if<std::wstring>(&target); name && !name->empty()) return *name;
    return L"_undefined_target_";
}

// Reads tween_play_type, so set the play type first; changing it later does not convert the
// target. With n = 3 a loop gets 3 and a ping-pong 6, since going there and coming back are two
// legs.
void TweenInfo::SetRepetitions(std::int32_t n) {
    if (n < 0) return;
    switch (tween_play_type) {
    case TweenPlayType::Loop:
        tween_reps_dest = n;
        break;
    case TweenPlayType::PingPong:
        tween_reps_dest = 2 * n;
        break;
    default:
        tween_reps_dest = -1;
        break;
    }
    // The count starts again for each play type, also where the target is -1.
    tween_reps_cur = 0;
}

// Progress counts: two copies of one tween differ once their passed_ms or repetition count differ.
// Floating-point values are compared exactly, without a tolerance.
bool TweenInfo::operator==(const TweenInfo& other) const {
    return tweenType == other.tweenType && method == other.method && killEntityWhenDone == other.killEntityWhenDone &&
           source_script_custom_id == other.source_script_custom_id && source_script_id == other.source_script_id &&
           trigger_line == other.trigger_line && isSyncCmd == other.isSyncCmd &&
           screenspace_name == other.screenspace_name && skip_condition == other.skip_condition &&
           passed_ms == other.passed_ms && duration == other.duration && tween_loop_cmd == other.tween_loop_cmd &&
           tween_play_type == other.tween_play_type && tween_reps_dest == other.tween_reps_dest &&
           tween_reps_cur == other.tween_reps_cur && initVals == other.initVals && destVals == other.destVals &&
           extra_data == other.extra_data;
}

void TweenInfo::SaveToData(pugi::xml_node node) const {
    using NHelper::WStringToUtf8;
    pugi::xml_node element = node.append_child("TweenInfo");
    // pugixml copies the text on assignment, so the temporary UTF-8 string may die at the end of
    // the statement.
    element.append_attribute("target") = WStringToUtf8(GetTargetName()).c_str();
    // Enums are saved as plain numbers, so renumbering the enumerators would change the meaning of
    // existing saves.
    element.append_attribute("tweenType") = static_cast<unsigned>(tweenType);
    element.append_attribute("method") = static_cast<unsigned>(method);
    element.append_attribute("killEntityWhenDone") = killEntityWhenDone;
    element.append_attribute("source_script_custom_id") = WStringToUtf8(source_script_custom_id).c_str();
    element.append_attribute("source_script_id") = source_script_id;
    element.append_attribute("isSyncCmd") = isSyncCmd;
    element.append_attribute("passed_ms") = passed_ms;
    element.append_attribute("duration.type") = static_cast<std::int32_t>(duration.type);
    element.append_attribute("duration.time") = duration.time;
    element.append_attribute("duration.one_frame_only") = duration.one_frame_only;
    element.append_attribute("_duration_ms") = _duration_ms;
    element.append_attribute("tween_loop_cmd") = WStringToUtf8(tween_loop_cmd).c_str();
    element.append_attribute("tween_play_type") = static_cast<std::int32_t>(tween_play_type);
    element.append_attribute("tween_reps_dest") = tween_reps_dest;
    element.append_attribute("tween_reps_cur") = tween_reps_cur;
    element.append_attribute("trigger_line") = trigger_line;
    element.append_attribute("screenspace_name") = WStringToUtf8(screenspace_name).c_str();
    element.append_attribute("skip_condition") = skip_condition;
    SaveValues(element, "initVals", initVals);
    SaveValues(element, "destVals", destVals);
    SaveValues(element, "extra_data", extra_data);
}

std::unique_ptr<TweenInfo> TweenInfo::CreateFromData(const pugi::xml_node& tweeninfo_node) {
    using NHelper::Utf8ToWString;
    if (std::string(tweeninfo_node.name()) != "TweenInfo") {
        KMR_CHECK(std::string(tweeninfo_node.name()) == "TweenInfo");
        return nullptr;
    }
    // Starts from the default constructor, so the line and screen space come from the save, not
    // from the moment of loading.
    auto tween = std::make_unique<TweenInfo>();
    // A missing attribute reads as an empty string, so text never refuses the tween.
    const auto text = [&](const char* name) { return Utf8ToWString(tweeninfo_node.attribute(name).as_string()); };
    // Each number must be one its field can hold; the first that is not refuses the tween.
    bool valid = true;
    // Once valid is false, the && skips all further reads and the remaining fields just get 0 or
    // false; the check at the end discards them.
    const auto integer = [&](const char* name, std::int64_t min = INT32_MIN, std::int64_t max = INT32_MAX) {
        std::int32_t value = 0;
        valid = valid && ReadSavedInt(tweeninfo_node, name, min, max, value);
        return value;
    };
    const auto boolean = [&](const char* name) {
        bool value = false;
        valid = valid && ReadSavedBool(tweeninfo_node, name, value);
        return value;
    };
    const auto real = [&](const char* name) {
        double value = 0.0;
        valid = valid && ReadSavedDouble(tweeninfo_node, name, value);
        return value;
    };
    // An object target comes back by its name: objects are rebuilt apart from their tweens.
    tween->target = text("target");
    // The upper bound is the last enumerator, so 29 still loads and 30 refuses the tween. A kind
    // added behind it needs this bound moved.
    tween->tweenType = static_cast<TweenType>(integer("tweenType", 0, static_cast<std::int64_t>(TweenType::unknown)));
    // Numbers without an easing of their own ease linearly: any byte is a method.
    tween->method = static_cast<TweenMethod>(integer("method", 0, 255));
    tween->killEntityWhenDone = boolean("killEntityWhenDone");
    tween->source_script_custom_id = text("source_script_custom_id");
    tween->source_script_id = integer("source_script_id");
    tween->isSyncCmd = boolean("isSyncCmd");
    tween->trigger_line = integer("trigger_line");
    tween->screenspace_name = text("screenspace_name");
    tween->skip_condition = integer("skip_condition");
    tween->passed_ms = real("passed_ms");
    tween->duration.type = static_cast<DurationType>(
        integer("duration.type", 0, static_cast<std::int64_t>(DurationType::total_time_ms_endless)));
    tween->duration.time = real("duration.time");
    tween->duration.one_frame_only = boolean("duration.one_frame_only");
    tween->_duration_ms = real("_duration_ms");
    tween->tween_loop_cmd = text("tween_loop_cmd");
    tween->tween_play_type =
        static_cast<TweenPlayType>(integer("tween_play_type", 0, static_cast<std::int64_t>(TweenPlayType::PingPong)));
    tween->tween_reps_dest = integer("tween_reps_dest");
    tween->tween_reps_cur = integer("tween_reps_cur");
    // The lists are read only when every number before them was valid. On failure the unique_ptr
    // frees the partly filled record.
    if (!valid || !LoadValues(tweeninfo_node, "initVals", tween->initVals) ||
        !LoadValues(tweeninfo_node, "destVals", tween->destVals) ||
        !LoadValues(tweeninfo_node, "extra_data", tween->extra_data)) {
        return nullptr;
    }
    return tween;
}

} // namespace kmr
