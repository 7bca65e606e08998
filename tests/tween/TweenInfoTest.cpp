/*
 * Builds tween records through one helper with a fixed target and type, and checks what a record
 * derives, compares and saves. The constructor takes the script line from the surrounding world
 * and computes the duration from type, speed and distance, so a test has to set the line before it
 * makes a record. Repetition counts depend on the play type, which has to be set before them.
 * Equality leaves out the target, so the save tests compare the target's name separately after
 * loading.
 */
#include <pugixml.hpp>

#include "TweenTestSupport.h"

namespace tween_test {
namespace {

using kmr::TweenInfo;
using kmr::TweenMethod;
using kmr::TweenPlayType;
using kmr::TweenType;
using DurationType = kmr::TweenInfo::DurationType;

class TweenInfoTest : public TweenWorld {};

// The target is the name "x" and not an object, so no object has to exist for a record made here.
TweenInfo Make(DurationType type, double time, TweenMethod method, std::vector<float> init, std::vector<float> dest) {
    TweenInfo::Duration duration;
    duration.type = type;
    duration.time = time;
    return TweenInfo(std::wstring(L"x"), TweenType::MoveX, method, duration, init, dest, false);
}

TEST_F(TweenInfoTest, ConstructorTakesLineAndScreenSpaceAndComputesDuration) {
    SetLine(12);
    const TweenInfo tween = Make(DurationType::total_time_ms, 300, TweenMethod::Linear, {0}, {1});
    EXPECT_EQ(tween.trigger_line, 12);
    EXPECT_EQ(tween.screenspace_name, L"vn_screen_space_main");
    EXPECT_EQ(tween.source_script_id, -1);
    EXPECT_EQ(tween.tween_reps_dest, -1);
    EXPECT_TRUE(tween.extra_data.empty());

    struct Case {
        DurationType type;
        double time;
        TweenMethod method;
        double expected;
    };
    // For a speed the distance is the straight line through all channels: from {0, 0} to {3, 4} it
    // is 5, and 5 / 10 per second is 500 ms. A negative time becomes 0, and an endless tween gets
    // 0 whatever time was given. The endless variant with a time keeps its 250.
    const Case cases[] = {
        {DurationType::unit_per_sec, 10, TweenMethod::Linear, 500},   // distance 5 at 10 per second
        {DurationType::unit_per_sec, 10, TweenMethod::QuadIn, 0},     // refused with an error
        {DurationType::total_time_ms, -20, TweenMethod::Linear, 0},
        {DurationType::total_time_ms_endless, 250, TweenMethod::QuadIn, 250},
        {DurationType::endless, 250, TweenMethod::Linear, 0},
    };
    for (const auto& c : cases) {
        const TweenInfo t = Make(c.type, c.time, c.method, {0, 0}, {3, 4});
        EXPECT_DOUBLE_EQ(t._duration_ms, c.expected) << static_cast<int>(c.type) << " " << c.time;
    }
    // The log is read once after the loop, so this proves the message for the refused row but not
    // which row wrote it.
    EXPECT_TRUE(Contains(TakeLog(), L"cannot use unit_per_sec tween on acceleration != TweenMethod::Linear"));

    // No distance at no speed is no time, not NaN.
    EXPECT_EQ(Make(DurationType::unit_per_sec, 0, TweenMethod::Linear, {1}, {1})._duration_ms, 0);
    // The refused speed above is only logged. It must not count as a failed check.
    EXPECT_EQ(AllFailedChecks(), 0);

    // Both checks report and the record is still made.
    const TweenInfo odd = Make(DurationType::total_time_ms, 100, TweenMethod::unknown, {0, 1}, {2});
    // Failures are looked up by the text of the condition, so rewording a check in the constructor
    // means changing the string here too.
    EXPECT_EQ(FailedChecks("initVals.size() == destVals.size()"), 1);
    EXPECT_EQ(FailedChecks("tweenMethod_ != TweenMethod::unknown"), 1);
    EXPECT_EQ(odd._duration_ms, 100);
}

TEST_F(TweenInfoTest, SetRepetitionsCountsLegsByPlayType) {
    struct Case {
        TweenPlayType type;
        int count;
        int dest;
        int cur;
    };
    // A ping-pong counts two legs per repetition, so 3 becomes 6, and Once ignores the count and
    // gets -1. A negative count changes nothing, which leaves the 7 and 5 set below. Zero is a
    // real count: it sets the target to 0 and restarts the counter.
    const Case cases[] = {
        {TweenPlayType::Loop, 3, 3, 0},     {TweenPlayType::PingPong, 3, 6, 0}, {TweenPlayType::Once, 3, -1, 0},
        {TweenPlayType::PingPong, -1, 7, 5}, {TweenPlayType::Loop, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TweenInfo t = Make(DurationType::total_time_ms, 100, TweenMethod::Linear, {0}, {1});
        t.tween_play_type = c.type;
        // Values that no row would produce by itself, so that "left alone" can be told from "set
        // to the default".
        t.tween_reps_dest = 7;
        t.tween_reps_cur = 5;
        t.SetRepetitions(c.count);
        EXPECT_EQ(t.GetRepetitionTarget(), c.dest) << static_cast<int>(c.type) << " x" << c.count;
        EXPECT_EQ(t.tween_reps_cur, c.cur) << static_cast<int>(c.type) << " x" << c.count;
    }
}

TEST_F(TweenInfoTest, TargetNameAndEquality) {
    auto obj = std::make_shared<NTweened>(L"hero");
    TweenInfo a = Make(DurationType::total_time_ms, 100, TweenMethod::Linear, {0}, {1});
    EXPECT_EQ(a.GetTargetName(), L"x");
    // The cast picks the object alternative of the target. The record keeps a bare pointer, so obj
    // has to stay alive as long as the name is asked for.
    a.target = static_cast<kmr::NObj*>(obj.get());
    EXPECT_EQ(a.GetTargetName(), L"hero");
    a.target = static_cast<kmr::NObj*>(nullptr);
    EXPECT_EQ(a.GetTargetName(), L"_undefined_target_");
    a.target = std::wstring();
    EXPECT_EQ(a.GetTargetName(), L"_undefined_target_");
    EXPECT_EQ(TweenInfo().GetTargetName(), L"_undefined_target_");

    // Target, the replaced flag and the computed duration take no part.
    TweenInfo b = a;
    b.target = std::wstring(L"other");
    b._replaced_running = true;
    b._duration_ms = 9;
    EXPECT_TRUE(a == b);
    // Each entry changes one field that equality must notice. A field newly added to the
    // comparison needs an entry here.
    const std::vector<void (*)(TweenInfo&)> changes = {
        [](TweenInfo& t) { t.tweenType = TweenType::MoveY; },     [](TweenInfo& t) { t.passed_ms += 1; },
        [](TweenInfo& t) { t.duration.one_frame_only = true; },   [](TweenInfo& t) { t.extra_data.push_back(0); },
        [](TweenInfo& t) { t.destVals[0] = 2; },                  [](TweenInfo& t) { t.screenspace_name = L"s"; },
        [](TweenInfo& t) { t.tween_loop_cmd = L"move2 a"; },      [](TweenInfo& t) { t.source_script_id = 4; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // Starts from a fresh copy each time, so that a difference comes from this one change and
        // not from an earlier one.
        TweenInfo c = a;
        changes[i](c);
        EXPECT_FALSE(a == c) << "change " << i;
    }
}

TEST_F(TweenInfoTest, SavedFormRoundTrips) {
    auto obj = std::make_shared<NTweened>(L"hero");
    // 0.1 has no exact binary form, in float or in double, so a save with too few digits would
    // come back as a different number.
    TweenInfo tween = Make(DurationType::total_time_ms, 0.1, TweenMethod::BackOut, {0.1f, 2}, {3, 4});
    tween.target = static_cast<kmr::NObj*>(obj.get());
    tween.killEntityWhenDone = true;
    tween.source_script_custom_id = L"menu";
    tween.source_script_id = 3;
    tween.isSyncCmd = true;
    tween.passed_ms = 0.1;
    tween.duration.one_frame_only = true;
    tween.tween_loop_cmd = L"move2 hero 10";
    tween.tween_play_type = TweenPlayType::PingPong;
    // Called after the play type is set, so the 2 is stored as 4 legs.
    tween.SetRepetitions(2);
    tween.skip_condition = 2;
    tween.extra_data = {1, -1, 0};

    pugi::xml_document doc;
    tween.SaveToData(doc);
    const pugi::xml_node element = doc.child("TweenInfo");
    std::vector<std::string> names;
    for (pugi::xml_attribute attribute : element.attributes()) names.emplace_back(attribute.name());
    const std::vector<std::string> expected = {
        "target", "tweenType", "method", "killEntityWhenDone", "source_script_custom_id", "source_script_id",
        "isSyncCmd", "passed_ms", "duration.type", "duration.time", "duration.one_frame_only", "_duration_ms",
        "tween_loop_cmd", "tween_play_type", "tween_reps_dest", "tween_reps_cur", "trigger_line", "screenspace_name",
        "skip_condition"};
    // Names and order are both part of the saved form. The value lists are missing here because
    // they are child elements, and the replaced flag because it is not saved.
    EXPECT_EQ(names, expected);
    EXPECT_STREQ(element.attribute("target").value(), "hero");
    // Doubles are written with 17 significant digits and floats with 9, enough to read back the
    // identical value.
    EXPECT_STREQ(element.attribute("passed_ms").value(), "0.10000000000000001");
    EXPECT_STREQ(element.attribute("killEntityWhenDone").value(), "true");
    EXPECT_STREQ(element.child("initVals").first_child().attribute("val").value(), "0.100000001");

    const auto loaded = TweenInfo::CreateFromData(element);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(*loaded == tween);
    // An object target is saved by its name and comes back as that name, not as a pointer.
    // Equality would not show this.
    EXPECT_EQ(std::get<std::wstring>(loaded->target), L"hero");
    EXPECT_EQ(loaded->_duration_ms, tween._duration_ms);
    EXPECT_FALSE(loaded->_replaced_running);
}

TEST_F(TweenInfoTest, SavedFormReadsWhatIsThere) {
    pugi::xml_document doc;
    // The value lists are read by position. The tag name of an entry does not matter, and an entry
    // without the val attribute counts as 0.
    ASSERT_TRUE(doc.load_string("<TweenInfo/><TweenInfo><initVals><v val='1.5'/><val val='2'/><val/></initVals>"
                                "<destVals><x val='7'/></destVals></TweenInfo><Other/>"));
    const auto bare = TweenInfo::CreateFromData(doc.first_child());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->tweenType, TweenType::Colour);
    EXPECT_EQ(static_cast<int>(bare->method), 0);
    // A missing attribute reads as 0 and not as the constructor's default, which is -1 for the
    // script id and for the repetition target.
    EXPECT_EQ(bare->source_script_id, 0);
    EXPECT_EQ(bare->trigger_line, 0);
    EXPECT_EQ(bare->tween_reps_dest, 0);
    EXPECT_EQ(bare->GetTargetName(), L"_undefined_target_");

    const auto values = TweenInfo::CreateFromData(doc.first_child().next_sibling());
    ASSERT_TRUE(values);
    EXPECT_EQ(values->initVals, (std::vector<float>{1.5f, 2.0f, 0.0f}));
    EXPECT_EQ(values->destVals, (std::vector<float>{7.0f}));
    EXPECT_EQ(AllFailedChecks(), 0);

    // An element of another name gives no record and one failed check, whereas the incomplete
    // elements above load without complaint.
    EXPECT_FALSE(TweenInfo::CreateFromData(doc.child("Other")));
    EXPECT_EQ(AllFailedChecks(), 1);
}

} // namespace
} // namespace tween_test
