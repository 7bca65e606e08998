// The sound sprite: its picture chosen by threshold from the followed sound's amplitude (a fake
// amplitude reader stands in for real sound), the rhythm of its decisions on the stepped clock,
// the look-ahead and cross-fade, following a sound by name through its absence and replacement,
// and its saved form.

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ObjFactory.h"
#include "media/SoundPlayerComponent.h"
#include "media/SoundSprite.h"
#include "objects/Empty.h"
#include "scene/ObjMgr.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "SoundWorld.h"

namespace kmr {
namespace {

class SoundSpriteTest : public test::SoundWorld {
protected:
    void SetUp() override {
        SoundWorld::SetUp();
        for (const char* name : {"quiet.png", "mid.png", "loud.png", "ten.png", "fifty.png"}) WriteImage(name, 8, 4);
    }

    // A sprite following `sound` whose amplitude reads `amplitude`; every read's look-ahead is
    // recorded.
    std::shared_ptr<NSoundSprite> Sprite(const std::wstring& sound, std::int32_t interval_ms,
                                         std::vector<SoundSpriteInfo> infos, std::int32_t transition = 0,
                                         std::int32_t look_ahead_ms = 0, bool in_scene = true) {
        auto sprite = NSoundSprite::Create(L"mouth", sound, interval_ms, look_ahead_ms, infos, transition);
        if (sprite) {
            time_passed_after_create = sprite->GetTimePassedMs();
            sprite->SetAmplitudeReader([this](SoundPlayer&, std::int32_t ahead) {
                reads.push_back(ahead);
                return amplitude;
            });
            if (in_scene) Add(sprite);
        }
        return sprite;
    }
    // A tick for a sprite kept out of the scene, so that only its own updates count.
    void Tick(NSoundSprite& sprite, double ms) {
        Frame(ms);
        sprite.Update();
    }
    static std::vector<SoundSpriteInfo> ThreeSteps() {
        return {{0, L"quiet.png"}, {40, L"mid.png"}, {120, L"loud.png"}};
    }
    static std::wstring Shown(NObj& obj) {
        return obj.GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->GetAnimName();
    }
    static bool Fading(NObj& obj) {
        return obj.GetAbstractState(NStateGetMethod::CURRENT)
            .GetComponent<CSpriteAnimationCtrl>()
            ->_image_transition_info._is_image_transition;
    }
    static std::wstring FadingTo(NObj& obj) {
        const TextureInfo next =
            obj.GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->GetNextTransitionTextureInfo();
        return next.texture ? next.texture->getFilepath().GetFilepath() : L"";
    }

    std::int32_t amplitude = 0;
    std::vector<std::int32_t> reads;
    float time_passed_after_create = -1.0f;
};

TEST_F(SoundSpriteTest, ThePictureIsThatOfTheGreatestThresholdNotAboveTheAmplitude) {
    auto voice = Effect(L"v", true);
    auto sprite = Sprite(L"v", 0, ThreeSteps());
    ASSERT_TRUE(sprite);
    SoundPlayer& player = *voice->GetPlayer();
    for (amplitude = 0; amplitude <= 255; ++amplitude) {
        const wchar_t* expected = amplitude < 40 ? L"quiet.png" : amplitude < 120 ? L"mid.png" : L"loud.png";
        EXPECT_EQ(sprite->selectImage(player, 0), expected) << amplitude;
    }
    // Shown on the ticks too (interval 0: every tick decides).
    const struct {
        std::int32_t amplitude;
        const wchar_t* shown;
    } ticks[] = {{0, L"quiet.png"}, {39, L"quiet.png"}, {40, L"mid.png"}, {119, L"mid.png"}, {120, L"loud.png"},
                 {255, L"loud.png"}, {3, L"quiet.png"}};
    for (const auto& tick : ticks) {
        amplitude = tick.amplitude;
        Frame(30.0);
        EXPECT_EQ(Shown(*sprite), tick.shown) << tick.amplitude;
    }
}

TEST_F(SoundSpriteTest, BelowEveryThresholdTheSmallestOneIsShownAndIsTheDefault) {
    auto voice = Effect(L"v", true);
    amplitude = 5;
    auto sprite = Sprite(L"v", 0, {{10, L"ten.png"}, {50, L"fifty.png"}});
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->selectImage(*voice->GetPlayer(), 0), L"ten.png");
    amplitude = 60;
    Frame();
    EXPECT_EQ(Shown(*sprite), L"fifty.png");
    ASSERT_TRUE(sprite->LoadDefaultTexture());
    EXPECT_EQ(Shown(*sprite), L"ten.png");
}

TEST_F(SoundSpriteTest, CreationKeysTheListByThresholdAndRefusesWhatCannotWork) {
    Effect(L"v", true);
    auto same = NSoundSprite::Create(L"a", L"v", 100, 0, {{0, L"quiet.png"}, {0, L"loud.png"}}, 0);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->GetImageThresholds(), (std::map<std::int32_t, std::wstring>{{0, L"loud.png"}}));
    EXPECT_EQ(Shown(*same), L"loud.png");
    // A name no object has yet is accepted.
    EXPECT_TRUE(NSoundSprite::Create(L"b", L"not_yet", 100, 0, ThreeSteps(), 0));

    Add(NEmpty::Create(L"box"));
    log.Clear();
    EXPECT_FALSE(NSoundSprite::Create(L"c", L"box", 100, 0, ThreeSteps(), 0));
    EXPECT_TRUE(log.Contains(L"box is not an audio object"));
    EXPECT_FALSE(NSoundSprite::Create(L"c", L"", 100, 0, ThreeSteps(), 0));
    log.Clear();
    EXPECT_FALSE(NSoundSprite::Create(L"c", L"v", 100, 0, {}, 0));
    EXPECT_TRUE(log.Text().empty());
    EXPECT_FALSE(NSoundSprite::Create(L"c", L"v", 100, 0, {{0, L"quiet.png"}}, 0));
    EXPECT_EQ(FailedChecks(L"infos.size() >= 2"), 1);
    EXPECT_FALSE(NSoundSprite::Create(L"c", L"v", 100, 0, {{-5, L"quiet.png"}, {-1, L"mid.png"}}, 0));
    EXPECT_EQ(FailedChecks(L"iter != _image_thresholds.end()"), 1);
    // A picture that would leave the project refuses the object, naming it, before any load.
    log.Clear();
    EXPECT_FALSE(NSoundSprite::Create(L"c", L"v", 100, 0, {{0, L"quiet.png"}, {9, L"../../secret.png"}}, 0));
    EXPECT_TRUE(log.Contains(L"../../secret.png"));
}

TEST_F(SoundSpriteTest, DecisionsComeOncePerIntervalAndTheExcessIsDropped) {
    Effect(L"v", true);
    const struct {
        std::int32_t interval_ms;
        double tick_ms;
        std::vector<int> deciding_ticks;  // of ticks 1 to 10
    } rows[] = {
        {0, 30.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {100, 30.0, {5, 10}},
        {60, 30.0, {3, 6, 9}},
        {100, 100.0, {2, 4, 6, 8, 10}},
    };
    for (const auto& row : rows) {
        auto sprite = Sprite(L"v", row.interval_ms, ThreeSteps(), 0, 0, false);
        ASSERT_TRUE(sprite);
        // The first update, made by Create, decides at once and holds the sound.
        EXPECT_TRUE(sprite->GetHeldSound());
        EXPECT_EQ(time_passed_after_create, 0.0f);
        std::vector<int> deciding;
        for (int tick = 1; tick <= 10; ++tick) {
            reads.clear();
            Tick(*sprite, row.tick_ms);
            if (!reads.empty()) deciding.push_back(tick);
        }
        EXPECT_EQ(deciding, row.deciding_ticks) << row.interval_ms << " ms every " << row.tick_ms << " ms";
    }
}

TEST_F(SoundSpriteTest, TheCrossFadeLooksAheadByTheIntervalTooAndOtherTypesSwapAtOnce) {
    Effect(L"v", true);
    const struct {
        std::int32_t transition;
        std::int32_t expected_look_ahead;
        bool fades;
    } rows[] = {{1, 20 + 100, true}, {0, 20, false}, {2, 20, false}, {-1, 20, false}};
    for (const auto& row : rows) {
        amplitude = 0;
        auto sprite = Sprite(L"v", 100, ThreeSteps(), row.transition, 20, false);
        ASSERT_TRUE(sprite);
        // Quiet first (Create decided by the real sound), then one decision at full loudness.
        for (int tick = 0; tick < 10; ++tick) Tick(*sprite, 30.0);
        ASSERT_EQ(Shown(*sprite), L"quiet.png") << row.transition;
        amplitude = 200;
        reads.clear();
        for (int tick = 0; tick < 5; ++tick) Tick(*sprite, 30.0);
        ASSERT_EQ(reads, std::vector<std::int32_t>{row.expected_look_ahead}) << row.transition;
        EXPECT_EQ(Fading(*sprite), row.fades) << row.transition;
        if (row.fades) {
            EXPECT_NE(FadingTo(*sprite).find(L"loud.png"), std::wstring::npos) << FadingTo(*sprite);
        } else {
            EXPECT_EQ(Shown(*sprite), L"loud.png") << row.transition;
        }
    }
}

TEST_F(SoundSpriteTest, ASoundIsFollowedByNameThroughItsAbsenceAndReplacement) {
    amplitude = 200;
    auto sprite = Sprite(L"later", 100, ThreeSteps());
    ASSERT_TRUE(sprite);
    for (int tick = 0; tick < 6; ++tick) {
        Frame(30.0);
        EXPECT_FALSE(sprite->GetHeldSound());
        EXPECT_EQ(Shown(*sprite), L"quiet.png");
    }
    // Made after the sprite: followed within one interval.
    auto first = Effect(L"later", true);
    int ticks = 0;
    while (!sprite->GetHeldSound() && ticks < 10) {
        Frame(30.0);
        ++ticks;
    }
    EXPECT_LE(ticks * 30, 100 + 30);
    EXPECT_EQ(sprite->GetHeldSound(), first);
    EXPECT_EQ(Shown(*sprite), L"loud.png");

    // Released when it is no longer alive and found again by name in that same decision.
    first->Destroy();
    auto second = Effect(L"later", true);
    for (int tick = 0; tick < 5; ++tick) Frame(30.0);
    EXPECT_EQ(sprite->GetHeldSound(), second);

    // Gone without a successor: nothing held, and the default picture every tick.
    second->Destroy();
    for (int tick = 0; tick < 6; ++tick) Frame(30.0);
    EXPECT_FALSE(sprite->GetHeldSound());
    EXPECT_EQ(Shown(*sprite), L"quiet.png");
}

TEST_F(SoundSpriteTest, TheSavedFormKeepsTheTableAndTimingAndIsCheckedOnLoad) {
    Effect(L"v", true);
    auto sprite = Sprite(L"v", 100, ThreeSteps(), 1, 25);
    ASSERT_TRUE(sprite);
    Frame(30.0);
    Frame(30.0);
    pugi::xml_document doc;
    CObjMgr::SaveObjToDataDFS(doc, sprite);
    pugi::xml_node obj = doc.first_child();
    pugi::xml_node properties = obj.child("properties");
    ASSERT_TRUE(properties);
    EXPECT_STREQ(properties.first_attribute().name(), "_sound_obj_name");

    auto loaded = std::dynamic_pointer_cast<NSoundSprite>(CreateFromData_DFS(obj));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetType(), NType::sound_cg);
    EXPECT_EQ(loaded->GetName(), L"mouth");
    EXPECT_EQ(loaded->GetImageThresholds(), sprite->GetImageThresholds());
    EXPECT_EQ(loaded->GetSoundName(), L"v");
    EXPECT_EQ(loaded->GetJudgeIntervalMs(), 100);
    EXPECT_EQ(loaded->GetLookAheadMs(), 25);
    EXPECT_EQ(loaded->GetTransitionType(), 1);
    EXPECT_EQ(loaded->GetTimePassedMs(), sprite->GetTimePassedMs());
    EXPECT_FALSE(loaded->GetHeldSound());

    // An older save without the transition type swaps at once.
    properties.remove_attribute("_transition_type");
    auto older = std::dynamic_pointer_cast<NSoundSprite>(CreateFromData_DFS(obj));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->GetTransitionType(), 0);

    // A save is outside input: a foreign element or a picture leaving the project refuses it.
    const struct {
        const char* element;
        const char* filepath;
        const wchar_t* report;
    } refused[] = {
        {"picture", "mid.png", L"FAILED CHECK: tstring(node_threshold.name()) == L\"info\""},
        {"info", "../../../etc/passwd", L"../../../etc/passwd"},
        {"info", "C:/secret.png", L"C:/secret.png"},
    };
    for (const auto& row : refused) {
        pugi::xml_document bad;
        bad.append_copy(obj);
        pugi::xml_node entry = bad.first_child().child("properties").child("_image_thresholds").append_child(row.element);
        entry.append_attribute("min_amplitude") = 60;
        entry.append_attribute("filepath") = row.filepath;
        log.Clear();
        EXPECT_FALSE(CreateFromData_DFS(bad.first_child())) << row.filepath;
        EXPECT_TRUE(log.Contains(row.report)) << row.filepath;
    }
}

} // namespace
} // namespace kmr
