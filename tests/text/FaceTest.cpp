// Glyph objects: what they are made of and the fade of read text, stepped on a fake clock.

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "scene/Location.h"
#include "scene/Node.h"
#include "scene/SceneWorld.h"
#include "scene/Transform.h"
#include "text/Face.h"

namespace kmr {
namespace {

using scene_test::SceneWorld;

class FaceTest : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        SetClockSource([this] { return _now; });
        CTimeMgr::CreateInstance();
        CTimeMgr::GetInstance().SetUpdateFPS(100);
        SetLine(1);
        StartPlay(0);
    }
    void TearDown() override {
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        StopPlay();
        SceneWorld::TearDown();
    }

    // Updates the face after a frame of ms milliseconds.
    void Frame(NFace& face, double ms) {
        _now += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
        face.Update();
    }

    static float Factor(const NFace& face) { return face.GetReadTransition()->GetAlphaFactor(); }

private:
    std::int64_t _now = 1'000'000'000;
};

TEST_F(FaceTest, AFaceIsAnUnnamedTypeEightObjectThatIsItsOwnState) {
    auto face = std::make_shared<NFace>();
    EXPECT_EQ(face->GetType(), NType::face);
    EXPECT_EQ(face->GetName(), L"");
    NState_Abstract& state = face->GetAbstractState(NStateGetMethod::PUSH);
    EXPECT_EQ(&state, static_cast<NState_Abstract*>(face.get()));
    EXPECT_EQ(&face->GetAbstractState(NStateGetMethod::CURRENT), &state);
    EXPECT_TRUE(state.HasComponent<CNode>());
    EXPECT_TRUE(state.HasComponent<CLocation>());
    EXPECT_TRUE(state.HasComponent<CTransform>());
    EXPECT_EQ(state.GetOwnerObj(), face.get());
    EXPECT_FALSE(face->GetReadTransition().has_value());
    EXPECT_EQ(face->GetFaceBuffer().getChar(), L'\0');
}

TEST_F(FaceTest, AStartedFadeRunsToItsReadAlphaAndStaysThere) {
    NFace face;
    face.SetReadTransition({128, 1000.0f, 0.0f});
    face.StartReadTransition();
    EXPECT_FLOAT_EQ(Factor(face), 1.0f);
    Frame(face, 500);
    EXPECT_NEAR(Factor(face), 0.75f, 0.01f);
    Frame(face, 500);
    EXPECT_FLOAT_EQ(Factor(face), 128.0f / 255.0f);
    Frame(face, 700);
    EXPECT_FLOAT_EQ(face.GetReadTransition()->time_passed_ms, 1000.0f);
    EXPECT_FLOAT_EQ(Factor(face), 128.0f / 255.0f);
}

TEST_F(FaceTest, AStoredFadeWaitsForItsStart) {
    NFace face;
    face.SetReadTransition({0, 100.0f, 0.0f});
    Frame(face, 50);
    EXPECT_FLOAT_EQ(face.GetReadTransition()->time_passed_ms, 0.0f);
    EXPECT_FALSE(face.IsReadTransitionStarted());
}

TEST_F(FaceTest, TheFirstFadeIsKeptAndStartingWithoutOneDoesNothing) {
    NFace face;
    face.StartReadTransition();
    EXPECT_FALSE(face.IsReadTransitionStarted());
    EXPECT_FALSE(face.GetReadTransition().has_value());

    face.SetReadTransition({128, 1000.0f, 0.0f});
    face.SetReadTransition({0, 10.0f, 0.0f});
    EXPECT_EQ(face.GetReadTransition()->dest_alpha, 128);
    EXPECT_FLOAT_EQ(face.GetReadTransition()->transition_ms, 1000.0f);
}

TEST_F(FaceTest, OutsidePlayModeTheFadeIsCleared) {
    NFace face;
    face.SetReadTransition({128, 1000.0f, 0.0f});
    face.StartReadTransition();
    Frame(face, 500);
    StopPlay();
    Frame(face, 16);
    EXPECT_FALSE(face.GetReadTransition().has_value());
    EXPECT_FALSE(face.IsReadTransitionStarted());
}

TEST_F(FaceTest, AFadeOfNoDurationIsFinished) {
    const ReadTransition instant{128, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(instant.GetAlphaFactor(), 128.0f / 255.0f);
    NFace face;
    face.SetReadTransition(instant);
    face.StartReadTransition();
    Frame(face, 16);
    EXPECT_FLOAT_EQ(face.GetReadTransition()->time_passed_ms, 0.0f);
    EXPECT_FLOAT_EQ(Factor(face), 128.0f / 255.0f);
}

} // namespace
} // namespace kmr
