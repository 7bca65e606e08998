// The sample's render scene played by the stand-alone game on a test clock, with the frame read
// back at each step: a character's picture cross-fades and then wipes, a spark adds its light,
// the backgrounds go through the project's tint shader and a range of layers through the same
// shader. Then, as the editor's preview does it, the scene is read again outside play and moved
// back before the tint line.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app_sample/SampleGame.h"
#include "core/CoreHelper.h"
#include "core/EditorScriptUpdate.h"
#include "foundation/Helper.h"
#include "scene/ObjHelper.h"
#include "scene/ShaderCtrl.h"
#include "script/ParserMgr.h"

namespace kmr::test {
namespace {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// Where the scene's pictures are, in window pixels from the top left (render.txt): the
// character is drawn four times her size around (640, 400), so her scarf row (picture row 16)
// lies at y 338 and her coat (row 37) at y 420; the spark sits at (300, 150) over the sky and
// the lamp, on layer 3, at (1000, 150).
constexpr int kScarfY = 338;
// Inside both the scarf and the coat, also with the filter's neighbouring texels: about a third
// of the wipe's ramp from its dark side, and two thirds.
constexpr int kScarfLeftX = 622;
constexpr int kScarfRightX = 657;
constexpr int kCoatX = 640;
constexpr int kCoatY = 420;
constexpr int kSparkX = 300;
constexpr int kSkyX = 200;  // the sky on the spark's row
constexpr int kRowY = 150;
constexpr int kLampX = 1000;

const Rgb kCoat{220, 30, 40};
const Rgb kScarf{250, 240, 120};
const Rgb kSparkColour{0x60, 0x40, 0x20};

class SampleRenderTest : public SampleGame {
protected:
    static Rgb At(const platform::Image& frame, int x, int y) {
        const std::uint8_t* p = PixelAt(frame, x, y);
        return {p[0], p[1], p[2]};
    }
    static Rgb At(int x, int y) { return At(ReadFrame(), x, y); }

    static void ExpectNear(const Rgb& actual, const Rgb& expected, const std::string& where, int slack = 4) {
        EXPECT_NEAR(actual.r, expected.r, slack) << where;
        EXPECT_NEAR(actual.g, expected.g, slack) << where;
        EXPECT_NEAR(actual.b, expected.b, slack) << where;
    }

    // Ticks until the "." line holds the script, then 200 ms further; returns how many more
    // 20 ms ticks the line then held it.
    int HalfWayThenRest(platform::Image& halfWay) {
        EXPECT_TRUE(TickUntilState(ParserState::WAIT_CMDFIN)) << DebugOutput();
        for (int i = 0; i < 10; ++i) Tick(20);
        EXPECT_EQ(MainState(), ParserState::WAIT_CMDFIN);
        halfWay = ReadFrame();
        int ticks = 0;
        while (ticks < 100 && MainState() == ParserState::WAIT_CMDFIN) {
            Tick(20);
            ++ticks;
        }
        Tick(20);
        return ticks;
    }
};

TEST_F(SampleRenderTest, PicturesChangeBlendAndGoThroughTheProjectShaders) {
    StartSample("render.txt");
    if (HasFatalFailure()) return;

    ASSERT_TRUE(TickUntilLogged("check: render: the scene is set")) << DebugOutput();
    Tick(20);
    Tick(20);
    platform::Image frame = ReadFrame();
    ExpectNear(At(frame, kCoatX, kCoatY), kCoat, "coat");
    ExpectNear(At(frame, kScarfLeftX, kScarfY), kCoat, "no scarf yet");
    ExpectNear(At(frame, kSparkX, kRowY), kSparkColour, "spark, drawn over the sky");
    ExpectNear(At(frame, kLampX, kRowY), {255, 255, 255}, "lamp");

    // The cross-fade: half-way at 200 ms, over by 400 ms, and the line waits for it.
    platform::Image halfWay;
    int rest = HalfWayThenRest(halfWay);
    const Rgb mixed = At(halfWay, kScarfLeftX, kScarfY);
    EXPECT_GT(mixed.g, 100) << "half-way between the coat and the scarf";
    EXPECT_LT(mixed.g, 225) << "half-way between the coat and the scarf";
    EXPECT_LE(rest, 12);
    ASSERT_TRUE(TickUntilLogged("check: render: she smiles")) << DebugOutput();
    frame = ReadFrame();
    ExpectNear(At(frame, kScarfLeftX, kScarfY), kScarf, "scarf, left");
    ExpectNear(At(frame, kScarfRightX, kScarfY), kScarf, "scarf, right");

    // The wipe back: at half-way the dark (left) side shows the new picture, the right the old.
    rest = HalfWayThenRest(halfWay);
    ExpectNear(At(halfWay, kScarfLeftX, kScarfY), kCoat, "wiped side");
    ExpectNear(At(halfWay, kScarfRightX, kScarfY), kScarf, "side still to wipe");
    EXPECT_LE(rest, 12);
    ASSERT_TRUE(TickUntilLogged("check: render: the wipe has passed")) << DebugOutput();
    frame = ReadFrame();
    ExpectNear(At(frame, kScarfLeftX, kScarfY), kCoat, "wiped, left");
    ExpectNear(At(frame, kScarfRightX, kScarfY), kCoat, "wiped, right");

    // Added light: the sky under the spark shows through, brightened by the spark's colour.
    ASSERT_TRUE(TickUntilLogged("check: render: the spark adds its light")) << DebugOutput();
    Tick(20);
    frame = ReadFrame();
    const Rgb sky = At(frame, kSkyX, kRowY);
    ExpectNear(At(frame, kSparkX, kRowY),
               {std::min(255, sky.r + kSparkColour.r), std::min(255, sky.g + kSparkColour.g),
                std::min(255, sky.b + kSparkColour.b)},
               "spark added to the sky");

    // The tint on the backgrounds halves their red.
    ASSERT_TRUE(TickUntilLogged("check: render: the sky has half its red")) << DebugOutput();
    Tick(20);
    frame = ReadFrame();
    ExpectNear(At(frame, kSkyX, kRowY), {sky.r / 2, sky.g, sky.b}, "tinted sky", 3);
    ExpectNear(At(frame, kCoatX, kCoatY), kCoat, "the character is no background");

    // Layers 1 and 2 through the tint without a value: no red; the lamp on layer 3 is left alone.
    ASSERT_TRUE(TickUntilLogged("check: render: layers 1 and 2 have no red")) << DebugOutput();
    Tick(20);
    frame = ReadFrame();
    ExpectNear(At(frame, kCoatX, kCoatY), {0, kCoat.g, kCoat.b}, "coat on layer 1");
    ExpectNear(At(frame, kLampX, kRowY), {255, 255, 255}, "lamp on layer 3");
    ExpectNear(At(frame, kSkyX, kRowY), {sky.r / 2, sky.g, sky.b}, "sky on layer 0", 3);

    ASSERT_TRUE(TickUntilLogged("check: render: done")) << DebugOutput();
    const std::string log = DebugOutput();
    EXPECT_EQ(log.find("is not available in this build"), std::string::npos) << log;
    EXPECT_EQ(log.find("FAILED CHECK"), std::string::npos) << log;
}

TEST_F(SampleRenderTest, MovingThePreviewBackBeforeTheTintLineTakesTheEffectOff) {
    StartSample("render.txt");
    if (HasFatalFailure()) return;
    // Outside play, as the editor's preview reads a script.
    CoreHelper::CoreVars().gameplaymode = false;
    const std::wstring text =
        NHelper::Utf8ToWString(ReadWholeFile(SampleProject() / "Data" / "Scripts" / "render.txt"));
    const std::wstring tintLineText = L"shaderEffect bg tint 0 0.5";
    const auto at = text.find(tintLineText);
    ASSERT_NE(at, std::wstring::npos);
    const int tintLine = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), L'\n'));

    std::unique_ptr<KmrCoreConnector::PendingScriptUpdate> pending;
    const auto moveTo = [&](int line) {
        return KmrCoreConnector::UpdateEditorScript_Internal({L"render.txt", text, line, false}, pending, false);
    };
    ASSERT_EQ(moveTo(tintLine), KmrCoreConnector::ScriptUpdateResult::applied);
    // The pictures are fetched in the background before their lines run.
    for (int i = 0; i < 300 && CParserMgr::GetInstance().MainParser()->info.readlineno < tintLine; ++i) {
        Tick(20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(CParserMgr::GetInstance().MainParser()->info.readlineno, tintLine) << DebugOutput();
    Tick(20);
    const Rgb tinted = At(kSkyX, kRowY);
    const NObjPtr sky = getObjWithName(L"sky");
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CShaderCtrl>()->GetShaderList().size(), 1u);

    ASSERT_EQ(moveTo(tintLine - 1), KmrCoreConnector::ScriptUpdateResult::applied);
    Tick(20);
    Tick(20);
    EXPECT_TRUE(sky->GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CShaderCtrl>()->GetShaderList().empty());
    const Rgb plain = At(kSkyX, kRowY);
    EXPECT_NEAR(tinted.r, plain.r / 2, 3);
    EXPECT_EQ(tinted.g, plain.g);
    EXPECT_GT(plain.r, 20);
}

} // namespace
} // namespace kmr::test
