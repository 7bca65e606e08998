/*
 * Changes the system state at one script line, clears it at a later one, and checks what returns
 * to its default, what stays, and that going back to an earlier line brings the old values back.
 * Members of different types are handled through tables of closures built by Track(), so one loop
 * can change and check them all. Key triggers and the camera have tests of their own, because the
 * clear treats them by screen space and by view. A change belongs to the line that is current when
 * it is made, so the order of the SetLine() calls is part of each test.
 */
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "StateTestSupport.h"
#include "input/InputMgr.h"
#include "scene/Transform.h"
#include "world3d/Camera.h"

namespace state_test {
namespace {

using kmr::SysVars;
using kmr::AssetVars;
using kmr::DisplayVars;
using kmr::InputVars;
using kmr::PhysicsVars;
using kmr::ReadingVars;
using kmr::SaveVars;
using kmr::ScreenVars;
using kmr::ScriptVars;
using kmr::SoundVars;
using kmr::DistanceFilterObj;

// One member of the system state: how a script changes it, and whether it holds the changed
// value or its default now.
struct Member {
    // Shown when a check fails, since the loops give no other hint of which member it was.
    std::string name;
    std::function<void(SysVars&)> change;
    std::function<bool(SysVars&)> changed;
    // Compares with the base held by the member itself, so the tests need no second list of
    // default values.
    std::function<bool(SysVars&)> at_default;
};

// The record of a system state that holds members of the given record type.
template <typename Record>
Record& In(SysVars& sys) {
    // The branches return different types, so the choice has to be made at compile time. A record
    // type missing from the chain falls through to sys.screens and does not compile, which points
    // to the branch that has to be added.
    if constexpr (std::is_same_v<Record, DisplayVars>) return sys.display;
    else if constexpr (std::is_same_v<Record, PhysicsVars>) return sys.physics;
    else if constexpr (std::is_same_v<Record, SoundVars>) return sys.sound;
    else if constexpr (std::is_same_v<Record, AssetVars>) return sys.assets;
    else if constexpr (std::is_same_v<Record, ScriptVars>) return sys.script;
    else if constexpr (std::is_same_v<Record, ReadingVars>) return sys.reading;
    else if constexpr (std::is_same_v<Record, SaveVars>) return sys.saves;
    else if constexpr (std::is_same_v<Record, InputVars>) return sys.input;
    else return sys.screens;
}

// T is deduced from the member and from the value, and both must agree exactly. That is why string
// values are passed as std::wstring and collections wrapped in CopyOnWrite. The closures keep
// their own copy of the value.
template <typename T, typename Record>
Member Track(std::string name, kmr::LineTrackVar<T> Record::*member, T value) {
    return Member{
        std::move(name),
        [member, value](SysVars& sys) { (In<Record>(sys).*member).getCurValForWrite() = value; },
        [member, value](SysVars& sys) { return (In<Record>(sys).*member).getCurVal(true) == value; },
        [member](SysVars& sys) {
            return (In<Record>(sys).*member).getCurVal(true) == (In<Record>(sys).*member).GetBase();
        },
    };
}

template <typename T>
kmr::CopyOnWrite<T> Cow(T value) {
    // Lets the calls below pass a plain collection while T in Track() still becomes the
    // CopyOnWrite type of the member.
    return kmr::CopyOnWrite<T>(std::move(value));
}

// The members a clear has to reset. Each value must differ from the member's default, or the test
// could not tell a reset from no change.
std::vector<Member> ResetMembers() {
    // Used for all three macro tables, which share this type.
    ScriptVars::MacroRes macros;
    macros.emplace(L"hi", ScriptVars::MacroInfo(L"hello", L"main.txt:1"));
    SoundVars::VoiceAutoRes voices;
    voices[L"alice"] = SoundVars::VoiceAutoInfo{L"a{}.ogg", 3, L"v", L"on"};
    // The word struct is needed: AssetVars also has a member named CustomTextures, which hides the
    // type of the same name.
    struct AssetVars::CustomTextures textures;
    textures[L"tex"] = {L"rgb", L"1"};
    AssetVars::AnimResCache animations;
    animations[L"walk"] = AssetVars::AnimResInfo{1, {L"anim"}, true};
    kmr::UIBasicRes resources;
    // One changed field is enough, as the resources are compared as a whole.
    resources.image_touched = L"t.png";
    return {
        Track("use_depth_test", &DisplayVars::use_depth_test, false),
        Track("object_sort_by_camera_z", &DisplayVars::object_sort_by_camera_z, true),
        Track("object_sort_on_camera_to_front", &DisplayVars::object_sort_on_camera_to_front, true),
        Track("light_mode", &DisplayVars::light_mode, 1),
        Track("render_filter_from_obj", &DisplayVars::render_filter_from_obj, DistanceFilterObj{L"a", 9, true}),
        Track("shader_auto_applied", &DisplayVars::shader_auto_applied, DisplayVars::AutoShader{2, 5, nullptr}),
        Track("autoApplyMask", &DisplayVars::autoApplyMask, DisplayVars::AutoApplyMask{true, L"m", true}),
        Track("collision_filter_from_obj", &PhysicsVars::collision_filter_from_obj,
              DistanceFilterObj{L"b", 4, false}),
        Track("run_physics", &PhysicsVars::run_physics, false),
        Track("physics_entry_allowance", &PhysicsVars::physics_entry_allowance, 6),
        Track("voiceAutoRes", &SoundVars::voiceAutoRes, Cow(voices)),
        Track("logAmplitude", &SoundVars::logAmplitude, true),
        Track("imageDefaultQuality", &AssetVars::imageDefaultQuality, kmr::ImageQuality::nearest),
        Track("CustomTextures", &AssetVars::CustomTextures, Cow(textures)),
        Track("Animations", &AssetVars::Animations, Cow(animations)),
        Track("resources", &AssetVars::resources, resources),
        Track("Macros", &ScriptVars::Macros, Cow(macros)),
        Track("CommandMacros", &ScriptVars::CommandMacros, Cow(macros)),
        Track("StringMacros", &ScriptVars::StringMacros, Cow(macros)),
        Track("textOverflowAutoWait", &ReadingVars::textOverflowAutoWait, false),
        Track("textAutoWait", &ReadingVars::textAutoWait, kmr::TextAutoWaitMethod::every_two_lines),
        Track("textAutoNewline", &ReadingVars::textAutoNewline, true),
        Track("rollbackPointAutoAddMethod", &SaveVars::rollbackPointAutoAddMethod,
              kmr::RollbackPointAutoAdd::on_auto_wait),
        Track("rollbackPointsMax", &SaveVars::rollbackPointsMax, 8),
    };
}

// The members a clear must leave alone, among them the script's variables. A member moves between
// this list and the one above when the clear starts or stops resetting it.
std::vector<Member> KeptMembers() {
    ScriptVars::UserVars vars;
    vars[L"score"] = kmr::VNVar(12.0f, kmr::VNVarRange::DATA);
    InputVars::TouchFilterRangeStates filters;
    filters[ScreenVars::kMainScreenSpace] = 20;
    kmr::CopyOnWrite<InputVars::NameSet> locked(InputVars::NameSet{ScreenVars::kMainScreenSpace});
    return {
        Track("Variables", &ScriptVars::Variables, Cow(vars)),
        Track("keyTriggersActive", &InputVars::keyTriggersActive, false),
        Track("touchFilterRange", &InputVars::touchFilterRange, Cow(filters)),
        Track("input_locked_screenspaces", &InputVars::input_locked_screenspaces, locked),
        Track("mouseCursorAutoHide_ms", &DisplayVars::mouseCursorAutoHide_ms, 300),
        Track("allow_render", &DisplayVars::allow_render, false),
        Track("noSaveRange", &SaveVars::noSaveRange, std::wstring(L"tmp_.*")),
        Track("curUseTextareaName", &ReadingVars::curUseTextareaName, std::wstring(L"box")),
    };
}

class SysVarsResetTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // Made anew for each test, so no input state passes from one test to the next.
        kmr::CInputMgr::CreateInstance();
        kmr::RegisterInputSeams();
    }
    void TearDown() override {
        kmr::CInputMgr::DestroyInstance();
        kmr::RemoveInputSeams();
        StateTest::TearDown();
    }
    static kmr::CInputMgr& Input() { return kmr::CInputMgr::GetInstance(); }
    // Puts the name on top of the stack, which makes it the current screen space: key triggers
    // registered afterwards belong to it.
    static void OpenScreenSpace(const std::wstring& name) {
        ScreenVars::ScreenSpaceInfo info;
        info.name = name;
        Sys().screens.screenSpaceStack.getCurValForWrite().Write().push_back(info);
    }
};

TEST_F(SysVarsResetTest, TheListedMembersReturnToTheirDefaultsUntilARollback) {
    const std::vector<Member> reset = ResetMembers();
    const std::vector<Member> kept = KeptMembers();
    SetLine(2);
    for (const Member& m : reset) m.change(Sys());
    for (const Member& m : kept) m.change(Sys());

    SetLine(5);
    EXPECT_TRUE(kmr::SysVarsResetForClear());
    for (const Member& m : reset) EXPECT_TRUE(m.at_default(Sys())) << m.name;
    for (const Member& m : kept) EXPECT_TRUE(m.changed(Sys())) << m.name;

    SetLine(3);
    for (const Member& m : reset) EXPECT_TRUE(m.changed(Sys())) << m.name;
    for (const Member& m : kept) EXPECT_TRUE(m.changed(Sys())) << m.name;
}

TEST_F(SysVarsResetTest, OnlyTheCurrentScreenSpacesKeyTriggersGoAndARollbackBringsThemBack) {
    SetLine(1);
    // Only the main screen space is open at this point, so this trigger goes there. The one
    // registered after OpenScreenSpace() goes to "menu".
    ASSERT_TRUE(Input().RegisterKeyTrigger(L"a", kmr::KeyState::down, L"jump lower", L"main.txt:1"));
    OpenScreenSpace(L"menu");
    ASSERT_TRUE(Input().RegisterKeyTrigger(L"b", kmr::KeyState::down, L"jump menu", L"menu.txt:1"));
    // Gives 0 both for a screen space without an entry and for one with an empty table, so the
    // test does not depend on which of the two a clear leaves.
    const auto triggers_of = [](const wchar_t* space) {
        const auto& map = Sys().input.KeyTriggers.getCurVal(true).Get();
        const auto found = map.find(space);
        return found == map.end() ? std::size_t{0} : found->second.size();
    };

    SetLine(4);
    kmr::SysVarsResetForClear();
    EXPECT_EQ(triggers_of(L"menu"), 0u);
    EXPECT_EQ(triggers_of(ScreenVars::kMainScreenSpace), 1u);
    // The clear empties the triggers of "menu" but does not close it.
    EXPECT_EQ(Sys().screens.screenSpaceStack.getCurVal(true).Get().size(), 2u);

    SetLine(2);
    EXPECT_EQ(triggers_of(L"menu"), 1u);
    // Asks the input manager as well, which has to follow the rolled-back state and not a copy of
    // its own.
    EXPECT_TRUE(Input().HasKeyTrigger(L"b", kmr::KeyState::down));
}

TEST_F(SysVarsResetTest, TheCameraGoesBackToItsDefaultViewAndIsMadeWhenMissing) {
    // The first clear has to find no camera, otherwise the check for a newly made one would prove
    // nothing.
    ASSERT_EQ(Ents().pCamera, nullptr);
    SetLine(1);
    kmr::SysVarsResetForClear();
    ASSERT_NE(kmr::CurrentCamera(), nullptr);

    SetLine(2);
    kmr::NCamera& camera = *kmr::CurrentCamera();
    kmr::sCamera& moved = camera.GetState(kmr::NStateGetMethod::PUSH);
    moved.GetComponent<kmr::CTransform>()->SetPosition(kmr::Vec3(40.0f, 50.0f, 10.0f));
    moved._mode.type = 2;
    moved._range_x = CoreMath::Vector2<float>(0.0f, 10.0f);
    SetLine(6);
    kmr::SysVarsResetForClear();
    EXPECT_EQ(camera.CurrentTransform().GetPosition(), kmr::Vec3(0.0f, 0.0f, 3000.0f));
    EXPECT_EQ(camera.CurrentState()._mode, kmr::CameraMode{});
    // The range counts as unset again, which differs from a range of 0 to 0.
    EXPECT_FALSE(camera.CurrentState()._range_x);
    SetLine(3);
    EXPECT_EQ(camera.CurrentTransform().GetPosition(), kmr::Vec3(40.0f, 50.0f, 10.0f));
}

} // namespace
} // namespace state_test
