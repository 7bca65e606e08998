/*
 * Tests the stack of effects that a shader controller advances, and the base class those effects
 * share. FakeEffect finishes after a set amount of time, and the fixture drives the clock by hand,
 * so each test can work out in which advance an effect ends. SetUp makes one frame of 16 ms and no
 * test makes another, so every advance adds 16 ms, or 0 while the owner is paused. The later tests
 * cover saving, the factory that rebuilds effects by element name, and how an effect finds its
 * target again by name.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ComponentTestSupport.h"
#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "scene/Shader.h"

using namespace kmr;
using namespace scene_test;

namespace {

// An effect that finishes once it has been advanced by a given time; it may have a program.
class FakeEffect : public NShader {
public:
    FakeEffect(std::wstring name, float finish_after_ms, bool with_program = true)
        : NShader(std::move(name)), finishAfterMs(finish_after_ms) {
        // The program type belongs to the renderer; any non-null pointer stands for a built one.
        static int program_tag = 0;
        // This shared_ptr constructor takes an empty owner and a raw pointer: the result is
        // non-null but owns nothing, so nothing is deleted. The pointer refers to an int, so it
        // may be compared but must not be dereferenced.
        if (with_program) m_shaderfile = {std::shared_ptr<void>(), reinterpret_cast<NShader_SpriteImpl*>(&program_tag)};
    }

    bool Update(float delta_ms) override {
        // The base class still does its target handling, but its result is dropped: this effect
        // ends by time alone.
        NShader::Update(delta_ms);
        steps.push_back(delta_ms);
        advancedMs += delta_ms;
        return advancedMs >= finishAfterMs;
    }

    float finishAfterMs;
    float advancedMs = 0.0f;
    std::vector<float> steps;
};

class ShaderCtrlTest : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        // The time manager reads the clock through this function, so it is set first. It captures
        // the fixture, which is why TearDown removes it, after the time manager is gone.
        SetClockSource([this] { return nowNs; });
        CTimeMgr::CreateInstance();
        Step(16);
    }
    void TearDown() override {
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        SceneWorld::TearDown();
    }

    // One update frame of the given length.
    void Step(int ms) {
        // Milliseconds to nanoseconds in 64 bits: 16 becomes 16,000,000.
        nowNs += std::int64_t{ms} * 1'000'000;
        CTimeMgr::GetInstance().AddUpdateFrame();
    }

    static std::shared_ptr<FakeEffect> Effect(const wchar_t* name, float finish_after_ms, bool with_program = true) {
        return std::make_shared<FakeEffect>(name, finish_after_ms, with_program);
    }

    std::int64_t nowNs = 1'000'000'000;
    int finished = 0;
    std::function<void()> CountFinish() {
        // Captures the fixture and counts calls, so a test can tell one finish call from several.
        return [this] { ++finished; };
    }
};

TEST_F(ShaderCtrlTest, SetShaderAdvancesAtOnce) {
    CShaderCtrl ctrl;
    auto quick = Effect(L"quick", 10);
    TakeLog();
    // SetShader advances the effect within the call: 16 ms is past the limit of 10, so it finishes
    // and leaves the list before the call returns.
    EXPECT_TRUE(ctrl.SetShader(quick, CountFinish()));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(ctrl.GetShaderList().empty());
    EXPECT_EQ(quick->steps, (std::vector<float>{16.0f}));
    EXPECT_TRUE(Contains(TakeLog(), L"shader finished: 'quick'"));

    EXPECT_FALSE(ctrl.SetShader(nullptr, CountFinish()));
    EXPECT_FALSE(ctrl.AddShader(nullptr));
    const std::wstring log = TakeLog();
    EXPECT_TRUE(Contains(log, L"[SetShader] shader is null!")) << log;
}

TEST_F(ShaderCtrlTest, OneFinishCallForEffectsFinishingTogether) {
    CShaderCtrl ctrl;
    // Each Set or Add advances the whole stack, not just the new effect. After the three calls a
    // stands at 48, b at 32 and c at 16, all below their limits. The Update brings them to 64, 48
    // and 32, so a (56) and b (40) finish in the same pass and the function is called once, while
    // c stays.
    auto a = Effect(L"a", 56);
    auto b = Effect(L"b", 40);
    auto c = Effect(L"c", 1000);
    ASSERT_TRUE(ctrl.SetShader(a, CountFinish()));
    ASSERT_TRUE(ctrl.AddShader(b));
    ASSERT_TRUE(ctrl.AddShader(c));
    ASSERT_EQ(ctrl.GetShaderList().size(), 3u);
    TakeLog();
    ctrl.Update();
    EXPECT_EQ(finished, 1);
    const std::wstring log = TakeLog();
    EXPECT_TRUE(Contains(log, L"shader finished: 'a'")) << log;
    EXPECT_TRUE(Contains(log, L"shader finished: 'b'")) << log;
    ASSERT_EQ(ctrl.GetShaderList().size(), 1u);
    EXPECT_EQ(ctrl.GetShaderList()[0], c);
}

TEST_F(ShaderCtrlTest, FinishFunctionOutlivesAddAndClear) {
    CShaderCtrl ctrl;
    ASSERT_TRUE(ctrl.SetShader(Effect(L"long", 1000), CountFinish()));
    ASSERT_TRUE(ctrl.AddShader(Effect(L"long2", 1000)));
    // Clearing empties the list without calling the finish function, which stays stored for
    // effects added later.
    ctrl.ClearShaders();
    EXPECT_TRUE(ctrl.GetShaderList().empty());
    EXPECT_EQ(finished, 0);
    // 16 ms is short of 20, so the function waits for the Update, which brings the effect to 32.
    ASSERT_TRUE(ctrl.AddShader(Effect(L"short", 20)));
    EXPECT_EQ(finished, 0);
    ctrl.Update();
    EXPECT_EQ(finished, 1);
    // Called once, then gone.
    ASSERT_TRUE(ctrl.AddShader(Effect(L"short2", 1)));
    EXPECT_EQ(finished, 1);
}

TEST_F(ShaderCtrlTest, PausedOwnerFreezesItsEffects) {
    auto obj = MakeDrawn(L"a");
    obj->Get<CPlayable>(NStateGetMethod::PUSH).SetPlayState(PlayState::paused);
    CShaderCtrl& ctrl = obj->Get<CShaderCtrl>(NStateGetMethod::PUSH);
    auto fade = Effect(L"fade", 10);
    ASSERT_TRUE(ctrl.SetShader(fade, CountFinish()));
    obj->UpdateTree();
    // Two advances took place, one in SetShader and one in UpdateTree. A paused owner still has
    // its effects updated, but with a step of 0.
    EXPECT_EQ(fade->steps, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(finished, 0);

    obj->Get<CPlayable>(NStateGetMethod::PUSH).SetPlayState(PlayState::playing);
    // With the owner playing, the step is 16 again and passes the limit of 10.
    obj->UpdateTree();
    EXPECT_EQ(finished, 1);
    // Effects in an object's stack apply to that object.
    EXPECT_EQ(fade->GetTarget(), obj.get());

    // The render manager's controller, in no object, never pauses.
    CShaderCtrl post;
    auto screen = Effect(L"screen", 1000);
    ASSERT_TRUE(post.SetShader(screen, nullptr));
    EXPECT_EQ(screen->steps, (std::vector<float>{16.0f}));
    EXPECT_EQ(screen->GetTarget(), nullptr);
}

TEST_F(ShaderCtrlTest, GetShadersLeavesOutEffectsWithoutProgram) {
    CShaderCtrl ctrl;
    auto drawn = Effect(L"drawn", 1000);
    auto bare = Effect(L"bare", 1000, false);
    // An effect without a program is accepted into the stack; only GetShaders leaves it out, with
    // one failed check.
    ASSERT_TRUE(ctrl.SetShader(bare, nullptr));
    ASSERT_TRUE(ctrl.AddShader(drawn));
    EXPECT_EQ(ctrl.GetShaders(), (std::vector<NShader*>{drawn.get()}));
    EXPECT_EQ(FailedChecks("m_shaderfile"), 1);
}

TEST_F(ShaderCtrlTest, SavedStackGoesThroughTheFactory) {
    CShaderCtrl ctrl;
    ASSERT_TRUE(ctrl.SetShader(Effect(L"a", 1000), nullptr));
    pugi::xml_document doc;
    pugi::xml_node node = Saved(doc, ctrl);
    EXPECT_STREQ(node.name(), "CShaderCtrl");
    // The fake effect saves as the base type, which the factory rebuilds as nothing.
    EXPECT_STREQ(node.first_child().name(), "NShader");
    // The saved stack now has two children that the factory turns into nothing. The base type does
    // so silently and the unknown name with a failed check, hence the count of 1. Neither makes
    // the load itself fail.
    node.append_child("NShader_Unknown");
    const auto loaded = CShaderCtrl::CreateFromData(node);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->GetShaderList().empty());
    EXPECT_EQ(FailedChecks("false"), 1);

    pugi::xml_document wrong;
    EXPECT_FALSE(CShaderCtrl::CreateFromData(Parsed(wrong, "<CShader/>")));
}

using ShaderTest = ShaderCtrlTest;

TEST_F(ShaderTest, FactoryTable) {
    struct Case {
        const char* xml;
        int failedChecks;
    };
    const Case cases[] = {{"<NShader _name=\"x\"/>", 0}, {"<NShader_Sparkle _name=\"x\"/>", 1}, {"<CColour/>", 1}};
    for (const auto& c : cases) {
        pugi::xml_document doc;
        // FailedChecks counts from the start of the test, so the difference isolates one row. In
        // the third row the count goes from 1 to 2.
        const int before = FailedChecks("false");
        EXPECT_FALSE(NShader::CreateFromData(Parsed(doc, c.xml))) << c.xml;
        EXPECT_EQ(FailedChecks("false") - before, c.failedChecks) << c.xml;
    }
}

TEST_F(ShaderTest, TargetByPointerAndByName) {
    FakeEffect effect(L"vn_fade", 1000);
    auto unnamed = MakeDrawn(L"");
    // The pointer is taken even though the object has no name, but a check fails, because a name
    // is what a saved effect uses to find its target again.
    effect.SetTarget(unnamed.get());
    EXPECT_EQ(effect.GetTarget(), unnamed.get());
    EXPECT_EQ(FailedChecks("!m_target_name.empty()"), 1);

    auto obj = MakeDrawn(L"hero");
    effect.SetTarget(obj.get());
    // Passing null drops the pointer and keeps the last name.
    effect.SetTarget(nullptr);
    EXPECT_EQ(effect.GetTarget(), nullptr);
    EXPECT_EQ(effect.GetTargetName(), L"hero");

    // Neither pointer nor name: nothing to look for.
    FakeEffect free_effect(L"vn_fade", 1000);
    // The qualified call skips FakeEffect's timing and asks the base class alone, which returns
    // true when no target is left to wait for.
    EXPECT_TRUE(free_effect.NShader::Update(16));
}

TEST_F(ShaderTest, RestoredEffectFindsItsTargetOnceItExists) {
    pugi::xml_document doc;
    FakeEffect restored(L"vn_fade", 1000);
    // Loading restores only the target's name. The object is looked up in later updates, which
    // return false until it is found.
    restored.InitBaseFromData(Parsed(doc, "<NShader_X _name=\"vn_fade\" m_target_name=\"hero\"/>"));
    EXPECT_FALSE(restored.NShader::Update(16));
    EXPECT_FALSE(restored.NShader::Update(16));
    EXPECT_EQ(FailedChecks("obj"), 1);  // once per effect, not every frame

    // Saved before the target was found, it still names it.
    pugi::xml_document saved;
    pugi::xml_node element = saved.append_child("NShader_X");
    restored.SaveBaseToData(element);
    EXPECT_STREQ(element.attribute("_name").value(), "vn_fade");
    EXPECT_STREQ(element.attribute("m_target_name").value(), "hero");

    auto hero = MakeDrawn(L"hero");
    // The lookup by name succeeds once the object is among the entities; the next update stores
    // the pointer.
    ASSERT_TRUE(ObjMgr().AddToEntities(hero));
    EXPECT_TRUE(restored.NShader::Update(16));
    EXPECT_EQ(restored.GetTarget(), hero.get());

    FakeEffect plain(L"vn_plain", 1000);
    pugi::xml_document none;
    pugi::xml_node plain_element = none.append_child("NShader_X");
    plain.SaveBaseToData(plain_element);
    // Without a target name the attribute is left out altogether, not written empty.
    EXPECT_FALSE(plain_element.attribute("m_target_name"));
}

} // namespace
