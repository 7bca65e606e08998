// The sample's voiced lines played by the stand-alone game on the test clock: the music plays
// under them, a voiced line keeps its voice in the backlog, whose voice button replays it under
// the replay's own name until the next voiced line stops it, and with voice play method 0 the
// reader going on fades a voice still sounding out over the configured time.

#include <cstdint>
#include <memory>
#include <string>

#include "app_sample/SampleGame.h"
#include "foundation/Helper.h"
#include "runtime/CoreHelper.h"
#include "objects/Button.h"
#include "scene/ObjHelper.h"
#include "scene/Playable.h"
#include "script/Parser.h"
#include "state/CurrentState.h"
#include "state/Entities.h"
#include "state/SoundVars.h"
#include "text/Backlog.h"
#include "text/Textbox.h"

namespace kmr::test {
namespace {

class SampleVoicesTest : public SampleGame {
protected:
    static NObjPtr AliveObj(const std::wstring& name) {
        NObjPtr obj = getObjWithName(name);
        return obj && obj->GetRunState() == ALIVE ? obj : nullptr;
    }
    static std::string VoiceNames() {
        std::string names;
        for (const NObjPtr& obj : getObjsWithType(NType::sound_voice)) {
            names += NHelper::WStringToUtf8(obj->GetName()) + ":" + std::to_string(static_cast<int>(obj->GetRunState())) + " ";
        }
        return names;
    }
    static NBacklog* Backlog() { return dynamic_cast<NBacklog*>(CoreHelper::Entities().pBacklog.get()); }
    // Ticks until the script waits for the reader after a line and that voice plays; the line is
    // then shown whole (by a click), so that the next click reads on.
    bool ReachTheReaderWith(const std::wstring& voice) {
        for (int i = 0; i < 300 && !(MainState() == ParserState::PARSE_FIN && AliveObj(voice)); ++i) Tick(20);
        if (MainState() != ParserState::PARSE_FIN || !AliveObj(voice)) return false;
        // A click on a line still being revealed shows it whole.
        const auto box = std::dynamic_pointer_cast<NTextbox>(getObjWithName(L"talk"));
        for (int i = 0; i < 5 && box && box->IsTextFlowing(); ++i) Click();
        return box && !box->IsTextFlowing() && MainState() == ParserState::PARSE_FIN;
    }
};

TEST_F(SampleVoicesTest, TheBacklogReplaysAVoicedLineUntilTheNextVoicedLine) {
    StartSample("voices.txt", "", "TextAutoWaitMethodDefault=\"1\"");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ReachTheReaderWith(L"hello")) << DebugOutput();
    EXPECT_TRUE(AliveObj(L"vn_sysBGM")) << DebugOutput();

    NBacklog* backlog = Backlog();
    ASSERT_TRUE(backlog);
    ASSERT_EQ(backlog->GetVoices().size(), 1u) << DebugOutput();
    EXPECT_EQ(backlog->GetVoices().begin()->second.file, L"hello.wav");

    // The backlog opened: its first voice button replays the line's voice.
    backlog->scrollBacklog(-1, true);
    for (int i = 0; i < 3; ++i) Tick(20);
    const auto button = std::dynamic_pointer_cast<NButton>(getObjWithName(L"~vn_backlog_btn0"));
    ASSERT_TRUE(button) << DebugOutput();
    button->ReplayBacklogVoice();
    for (int i = 0; i < 3; ++i) Tick(20);
    const NObjPtr replaying = AliveObj(kBacklogReplayVoiceName);
    ASSERT_TRUE(replaying) << DebugOutput();
    const auto* replayPlayable = replaying->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CPlayable>();
    ASSERT_TRUE(replayPlayable);
    EXPECT_EQ(replayPlayable->GetPlayState(), PlayState::playing);
    EXPECT_FALSE(AliveObj(L"hello"));

    // Closed again, the reader goes on to the next voiced line, which stops the replay.
    backlog->ShowBacklog(false);
    Tick(20);
    ASSERT_TRUE(AliveObj(kBacklogReplayVoiceName));
    Click();
    ASSERT_TRUE(ReachTheReaderWith(L"again")) << DebugOutput();
    // The second voiced line keeps its own voice on its own row; it once clashed with the first
    // line's voice ("backlog voice already exists at line: 0", an error box in the game).
    EXPECT_EQ(DebugOutput().find("backlog voice already exists"), std::string::npos) << DebugOutput();
    ASSERT_EQ(backlog->GetVoices().size(), 2u) << DebugOutput();
    EXPECT_NE(backlog->GetVoices().begin()->first, backlog->GetVoices().rbegin()->first);
    EXPECT_TRUE(boxes.empty());
    const NObjPtr replay = AliveObj(kBacklogReplayVoiceName);
    const auto* playable = replay ? replay->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CPlayable>() : nullptr;
    EXPECT_TRUE(!playable || playable->GetPlayState() != PlayState::playing) << VoiceNames();
}

TEST_F(SampleVoicesTest, UnderMethodZeroGoingOnFadesTheSoundingVoiceOut) {
    StartSample("voices.txt", "", "TextAutoWaitMethodDefault=\"1\"");
    if (HasFatalFailure()) return;
    CoreHelper::SoundVars().sysVoicePlayConfig.getCurValForWrite() = {0, 300};
    ASSERT_TRUE(ReachTheReaderWith(L"hello")) << DebugOutput();
    const NObjPtr hello = AliveObj(L"hello");
    const auto* volume = hello->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CVolume>();
    ASSERT_TRUE(volume);
    const float full = volume->val;
    ASSERT_GT(full, 0.0f);

    // The click's press reads on; the fade has run at most 100 ms at the first look and at most
    // 240 ms at the second.
    Click();
    Tick(60);
    // Retired under a name of its own, part of the way down its fade.
    EXPECT_EQ(hello->GetName(), L"hello_auto_destroyed_voice");
    ASSERT_EQ(hello->GetRunState(), ALIVE);
    volume = hello->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CVolume>();
    ASSERT_TRUE(volume);
    EXPECT_GT(volume->val, 0.0f);
    EXPECT_LT(volume->val, full);
    for (int i = 0; i < 7; ++i) Tick(20);
    EXPECT_EQ(hello->GetRunState(), ALIVE) << "ended before its 300 ms";
    for (int i = 0; i < 15; ++i) Tick(20);
    EXPECT_NE(hello->GetRunState(), ALIVE);
    EXPECT_TRUE(AliveObj(L"again")) << VoiceNames();
}

} // namespace
} // namespace kmr::test
