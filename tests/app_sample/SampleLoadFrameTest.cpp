// A load's turn in the stand-alone game: the tick that restores the saved scene shows nothing,
// and the next tick shows the restored scene, though the restore restarted the draw rate's clock.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "app_sample/SampleGame.h"
#include "scene/ObjHelper.h"
#include "script/CommandHelper.h"
#include "state/GameStateMgr.h"

namespace kmr::test {
namespace {

class SampleLoadFrameTest : public SampleGame {
protected:
    static CommandResult Command(const std::wstring& line) {
        ParseInfo info = ParseInfo::FromCommandLine(line);
        info.parse_type = 1;
        return DispatchCommand(info);
    }
    // The first place where the two frames differ clearly; none when they are alike.
    static std::optional<std::array<int, 2>> FirstDifference(const platform::Image& a, const platform::Image& b) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* pa = PixelAt(a, x, y);
                const std::uint8_t* pb = PixelAt(b, x, y);
                if (std::abs(pa[0] - pb[0]) + std::abs(pa[1] - pb[1]) + std::abs(pa[2] - pb[2]) > 60) {
                    return std::array<int, 2>{x, y};
                }
            }
        }
        return std::nullopt;
    }
    static std::array<int, 3> Rgb(const platform::Image& frame, const std::array<int, 2>& at) {
        const std::uint8_t* p = PixelAt(frame, at[0], at[1]);
        return {p[0], p[1], p[2]};
    }
};

TEST_F(SampleLoadFrameTest, TheRestoredSceneIsDrawnByTheTickAfterTheLoad) {
    StartSample("start.txt", "bg backdrop sky.png\n"
                             "save 1\n"
                             "SystemLog \"check: saved\"\n"
                             "wait 100000\n");
    ASSERT_TRUE(TickUntilLogged("check: saved")) << DebugOutput();
    for (int i = 0; i < 10; ++i) Step();
    const platform::Image saved = ReadFrame();

    // The game moves on: a picture over the saved scene.
    ASSERT_EQ(Command(L"cg extra knob.png 100 100 30"), CommandResult::success);
    for (int i = 0; i < 10; ++i) Step();
    const platform::Image changed = ReadFrame();
    const std::optional<std::array<int, 2>> at = FirstDifference(saved, changed);
    ASSERT_TRUE(at) << "the picture shows nowhere";

    // The load's tick restores the scene but shows nothing: the frame is still the changed one.
    ASSERT_TRUE(CGameStateMgr::GetInstance().loadSaveData(NFilepath(L"SaveData/saveslot1")));
    Step();
    ASSERT_FALSE(getObjWithName(L"extra")) << DebugOutput();
    EXPECT_EQ(Rgb(ReadFrame(), *at), Rgb(changed, *at));

    // The next tick, though it comes well within the draw lapse the restore restarted, shows the
    // restored scene.
    Step(1);
    EXPECT_EQ(Rgb(ReadFrame(), *at), Rgb(saved, *at));
    EXPECT_EQ(DebugOutput().find("load failed"), std::string::npos) << DebugOutput();
}

} // namespace
} // namespace kmr::test
