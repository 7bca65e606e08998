// The music and sound commands on a loopback device: what each line makes,
// replaces, refuses and changes, with the tone files of the sound fixture.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/Music.h"
#include "media/SoundFollowers.h"
#include "media/SoundWorld.h"
#include "scene/Obj.h"
#include "state/SysVars.h"

namespace kmr::test {
namespace {

class SoundCommandTest : public SoundWorld {
protected:
  static float VolumeOf(const NObjPtr &obj) {
    return Current(obj).GetComponent<CVolume>()->val;
  }
  static NType TypeOf(const NObjPtr &obj) { return obj->GetNType(); }
};

// Each line on a fresh scene: its result and the object it leaves under a name
// (empty: none).
TEST_F(SoundCommandTest, LinesGiveTheirResults) {
  struct Case {
    std::vector<std::wstring> setup;
    std::wstring line;
    CommandResult result;
    std::wstring made;   // an object alive afterwards under this name
    std::wstring absent; // no object under this name
  };
  const std::vector<Case> cases = {
      {{}, L"bgm theme.wav", CommandResult::success, L"vn_sysBGM", L""},
      {{},
       L"bgm title theme.wav",
       CommandResult::success,
       L"title",
       L"vn_sysBGM"},
      {{}, L"bgm title", CommandResult::invalid_tokens, L"", L"title"},
      // A full stop in the first argument makes it the file; the next token is
      // only the repeat keyword's place. No such file under BGM/.
      {{}, L"bgm a.b theme.wav", CommandResult::failed, L"", L"a.b"},
      {{}, L"bgm0 theme.wav repeat", CommandResult::success, L"vn_sysBGM", L""},
      {{}, L"bgm ../theme.wav", CommandResult::failed, L"", L"vn_sysBGM"},
      {{}, L"soundEffect door short.wav", CommandResult::success, L"door", L""},
      {{},
       L"soundEffect door missing.wav",
       CommandResult::failed,
       L"",
       L"door"},
      {{},
       L"soundEffect door ../../short.wav",
       CommandResult::failed,
       L"",
       L"door"},
      {{L"bgm title theme.wav"},
       L"soundEffect title short.wav",
       CommandResult::failed,
       L"title",
       L""},
      {{L"bgm theme.wav"},
       L"syncSound echo /SFX/loop.wav vn_sysBGM",
       CommandResult::success,
       L"echo",
       L""},
      {{L"bgm theme.wav"},
       L"syncSound echo /SFX/loop.wav nobody",
       CommandResult::failed,
       L"",
       L"echo"},
      {{L"timer tick 100000 var x 1"},
       L"syncSound echo /SFX/loop.wav tick",
       CommandResult::failed,
       L"",
       L"echo"},
      {{L"bgm theme.wav"},
       L"soundChecker cue vn_sysBGM 500 var x 1",
       CommandResult::success,
       L"cue",
       L""},
      {{L"bgm theme.wav"},
       L"soundChecker cue vn_sysBGM soon var x 1",
       CommandResult::invalid_tokens,
       L"",
       L"cue"},
      {{L"bgm theme.wav"},
       L"soundChecker cue nobody 500 var x 1",
       CommandResult::failed,
       L"",
       L"cue"},
      {{}, L"loopRegion 1000 5000", CommandResult::failed, L"", L""},
      {{L"bgm title theme.wav"},
       L"loopRegion title 1000",
       CommandResult::invalid_tokens,
       L"title",
       L""},
      {{L"bgm title theme.wav"},
       L"loopRegion other 1000 5000",
       CommandResult::failed,
       L"title",
       L""},
      {{L"bgm title theme.wav"},
       L"loopRegion title 1000 5000",
       CommandResult::success,
       L"title",
       L""},
      {{L"soundEffect door short.wav"},
       L"volume door 50",
       CommandResult::invalid_tokens,
       L"door",
       L""},
      {{}, L"volume nobody 50%", CommandResult::success, L"", L""},
      {{}, L"pause nobody", CommandResult::success, L"", L""},
      {{}, L"play nobody", CommandResult::success, L"", L""},
      {{}, L"bgmAutoContinue yes", CommandResult::invalid_tokens, L"", L""},
      {{}, L"logAmplitude 1", CommandResult::invalid_tokens, L"", L""},
  };
  for (const Case &c : cases) {
    const std::string line(c.line.begin(), c.line.end());
    for (const std::wstring &setup : c.setup)
      ASSERT_EQ(Run(setup), CommandResult::success) << line << log.Text();
    EXPECT_EQ(Run(c.line), c.result) << line << log.Text();
    if (!c.made.empty()) {
      const NObjPtr obj = Find(c.made);
      EXPECT_TRUE(obj && Alive(*obj)) << line;
    }
    if (!c.absent.empty()) {
      const NObjPtr obj = Find(c.absent);
      EXPECT_FALSE(obj && Alive(*obj)) << line;
    }
    TearDown();
    SetUp();
  }
}

TEST_F(SoundCommandTest, StartVolumeFollowsTheZeroSuffix) {
  ASSERT_EQ(Run(L"bgm theme.wav"), CommandResult::success);
  EXPECT_EQ(VolumeOf(Find(L"vn_sysBGM")), 100.0f);
  ASSERT_EQ(Run(L"bgm0 calm short.wav"), CommandResult::success);
  EXPECT_EQ(VolumeOf(Find(L"calm")), 0.0f);
  EXPECT_EQ(TypeOf(Find(L"calm")), NType::sysBackgroundMusic);
  ASSERT_EQ(Run(L"soundEffect0 door short.wav"), CommandResult::success);
  EXPECT_EQ(VolumeOf(Find(L"door")), 0.0f);
  EXPECT_EQ(TypeOf(Find(L"door")), NType::sound_effect);
}

TEST_F(SoundCommandTest, AutoContinueKeepsTheSameFileOnly) {
  ASSERT_EQ(Run(L"bgmAutoContinue true"), CommandResult::success);
  ASSERT_EQ(Run(L"bgm theme.wav"), CommandResult::success);
  const NObjPtr first = Find(L"vn_sysBGM");
  log.Clear();
  EXPECT_EQ(Run(L"bgm theme.wav"), CommandResult::skipped);
  EXPECT_TRUE(log.Contains(L"skipping command since same file: theme.wav"))
      << log.Text();
  EXPECT_EQ(Find(L"vn_sysBGM"), first);
  EXPECT_TRUE(Alive(*first));

  ASSERT_EQ(Run(L"bgm short.wav"), CommandResult::success);
  EXPECT_NE(Find(L"vn_sysBGM"), first);
  EXPECT_FALSE(Alive(*first));

  ASSERT_EQ(Run(L"bgmAutoContinue false"), CommandResult::success);
  EXPECT_FALSE(CoreHelper::SysVars().bgmAutoContinue.getCurVal(true));
  const NObjPtr second = Find(L"vn_sysBGM");
  ASSERT_EQ(Run(L"bgm short.wav"), CommandResult::success);
  EXPECT_NE(Find(L"vn_sysBGM"), second);
}

TEST_F(SoundCommandTest, LogAmplitudeSwitches) {
  ASSERT_EQ(Run(L"logAmplitude true"), CommandResult::success);
  EXPECT_TRUE(CoreHelper::SysVars().logAmplitude.getCurVal(true));
  ASSERT_EQ(Run(L"logAmplitude false"), CommandResult::success);
  EXPECT_FALSE(CoreHelper::SysVars().logAmplitude.getCurVal(true));
}

TEST_F(SoundCommandTest, LoopRegionReachesTheMusic) {
  ASSERT_EQ(Run(L"bgm theme.wav"), CommandResult::success);
  ASSERT_EQ(Run(L"bgm title short.wav"), CommandResult::success);
  ASSERT_EQ(Run(L"loopRegion title 100 900"), CommandResult::success);
  auto *title = dynamic_cast<NMusic *>(Find(L"title").get());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetState(NStateGetMethod::CURRENT)._loop_region,
            (CoreMath::Vector2<int>{100, 900}));

  ASSERT_EQ(Run(L"loopRegion 1000 1500"), CommandResult::success);
  auto *first =
      dynamic_cast<NMusic *>(getObjWithType(NType::sysBackgroundMusic).get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetState(NStateGetMethod::CURRENT)._loop_region,
            (CoreMath::Vector2<int>{1000, 1500}));
}

TEST_F(SoundCommandTest, VolumeTweensToOrByTheValue) {
  ASSERT_EQ(Run(L"soundEffect door loop.wav repeat"), CommandResult::success);
  ASSERT_EQ(Run(L"soundEffect bell loop.wav repeat"), CommandResult::success);
  ASSERT_EQ(Run(L"volume door,bell 50% 1000 a3"), CommandResult::success);
  for (const wchar_t *name : {L"door", L"bell"}) {
    const auto &tweens = Tweens(Find(name));
    ASSERT_EQ(tweens.size(), 1u);
    EXPECT_EQ(tweens.front().initVals, std::vector<float>{100.0f});
    EXPECT_EQ(tweens.front().destVals, std::vector<float>{50.0f});
    EXPECT_EQ(static_cast<int>(tweens.front().method), 3);
  }
  ASSERT_EQ(Run(L"volume2 door -20% 500"), CommandResult::success);
  const auto &tweens = Tweens(Find(L"door"));
  ASSERT_FALSE(tweens.empty());
  EXPECT_EQ(tweens.back().destVals, std::vector<float>{80.0f});
}

TEST_F(SoundCommandTest, PauseAndPlaySetThePlayState) {
  ASSERT_EQ(Run(L"soundEffect door loop.wav repeat"), CommandResult::success);
  ASSERT_EQ(Run(L"timer tick 100000 var x 1"), CommandResult::success);
  const NObjPtr door = Find(L"door");
  ASSERT_EQ(Recorded(*door), PlayState::playing);
  ASSERT_EQ(Run(L"pause door,tick"), CommandResult::success);
  EXPECT_EQ(Recorded(*door), PlayState::paused);
  ASSERT_EQ(Run(L"play door,tick"), CommandResult::success);
  EXPECT_EQ(Recorded(*door), PlayState::playing);
}

// Lines from a script file fetch the file first and create nothing until it is
// there; lines run by objects load it while the object is made.
TEST_F(SoundCommandTest, OnlyScriptLinesWaitForTheirFile) {
  parseType = 1;
  EXPECT_EQ(Run(L"soundEffect door loop.wav repeat"), CommandResult::success);
  parseType = 0;
  const CommandResult first = Run(L"bgm title theme.wav");
  EXPECT_TRUE(first == CommandResult::wait_threaded_resource_fetch ||
              first == CommandResult::success);
  if (first == CommandResult::wait_threaded_resource_fetch)
    EXPECT_EQ(Find(L"title"), nullptr);
  EXPECT_EQ(Run(L"bgm other ../theme.wav"), CommandResult::failed);
}

} // namespace
} // namespace kmr::test
