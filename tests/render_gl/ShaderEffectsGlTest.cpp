// The fade, image-transition and user-shader effects on image objects: built on the shared GL
// context, advanced by hand, drawn through the sprite buffer into the render manager's 16 x 16
// off-screen target and read back from the top-left corner. Scripts wait on the main parser.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "commands/CommandHandlers.h"
#include "core/ShaderLoaders.h"
#include "runtime/Clock.h"
#include "runtime/CoreHelper.h"
#include "runtime/TimeMgr.h"
#include "runtime/CoreVars.h"
#include "foundation/FoundationHooks.h"
#include "foundation/Helper.h"
#include "objects/Image.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderFadeAlphaTex.h"
#include "render/ShaderImageTransition.h"
#include "render/ShaderMgr.h"
#include "render/ShaderUserCustom.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"
#include "render/TextureMgr.h"
#include "render_gl/GlRenderWorld.h"
#include "scene/Colour.h"
#include "scene/Node.h"
#include "scene/ObjMgr.h"
#include "scene/Renderable.h"
#include "scene/Root.h"
#include "scene/ShaderCtrl.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"
#include "script/Parser.h"
#include "script/ParserMgr.h"
#include "state/Entities.h"
#include "vars/VarParserMgr.h"
#include "world3d/CameraMgr.h"
#include "script/ParserServices.h"

namespace kmr {
namespace {

namespace gl = platform::gl;
using Colour = CoreMath::Colour;

// Side in pixels of the render target, the back buffer and the pictures that are drawn and read
// back. The sample points in the tests depend on it: the four columns of rule.png become 4 pixels
// wide each, so x = 1 lies in the black one, x = 5 in the grey one and x = 12 in the white half.
constexpr int kEffectWindow = 16;

// An image object without a colour of its own.
struct sUncoloured : NState_Abstract {
    // The components Picture and Shaders reach for must be here, since both dereference what
    // GetComponent returns. CColour is left out so that a fade-out has to end without a colour
    // whose alpha it could set.
    sUncoloured() {
        AddComponent<CRenderable>();
        AddComponent<CSpriteAnimationCtrl>();
        AddComponent<CTransform>();
        AddComponent<CShaderCtrl>();
    }
};
class NUncoloured : public StateObj<sUncoloured> {
public:
    explicit NUncoloured(std::wstring name) : StateObj(NType::cg, std::move(name)) {}
};

// Turns uniforms into something that can be read back: the left half shows three numbers as red,
// green and blue, the right half shows the image bound to var3. var1 is negated and divided by 4,
// so a value of -2 appears as 0.5. The text starts straight after the opening bracket because
// #version has to be the first line of a GLSL ES 3.00 shader.
constexpr const char* kValuesShader = R"(#version 300 es
precision mediump float;
uniform float var0;
uniform float var1;
uniform float var2;
uniform sampler2D var3;
uniform sampler2D texture_original;
in vec4 v_texCoords;
in vec4 v_colour;
out vec4 FragColor;
void main() {
    vec2 uv = v_texCoords.xy;
    FragColor = uv.x < 0.5 ? vec4(var0, -var1 / 4.0, var2 / 4.0, 1.0) : texture(var3, uv);
}
)";

// Fixture that builds the managers an effect works with, writes the pictures and the user shader
// to disk, and offers helpers to draw one object, read a pixel and pass an effect through its
// saved form.
class ShaderEffectsGlTest : public test::GlRenderWorld {
protected:
    void SetUp() override {
        GlRenderWorld::SetUp();
        // A failed ASSERT in the base only returns from the base's SetUp, so it has to be asked
        // for here before anything is built on the context.
        if (HasFatalFailure()) return;
        // Effects take their duration at creation, and outside play mode it is zero. Tests that
        // want this set the flag back to false before they create the effect.
        CoreHelper::CoreVars().gameplaymode = true;
        Ents().pRoot = std::make_shared<NRoot>();
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        CVarParserMgr::CreateInstance();
        CTextureMgr::CreateInstance();
        CCameraMgr::CreateInstance(Ents().pCamera);
        kmr::RegisterCameraSeams();
        // The camera gets the same size as the render target, so a 16 x 16 picture at the origin
        // fills the target and one picture pixel falls on one target pixel.
        CCameraMgr::GetInstance().setBackbufferSize({kEffectWindow, kEffectWindow});
        CCameraMgr::GetInstance().UpdateMatrices();
        CShaderMgr::CreateInstance();
        ASSERT_TRUE(CShaderMgr::GetInstance().Init());
        CBufferMgr::CreateInstance();
        CRenderMgr::CreateInstance();
        ASSERT_TRUE(Render().Init(kEffectWindow, kEffectWindow));
        CParserMgr::CreateInstance();
        RegisterScriptSeams();
        // A one-line script whose only job is to have a parser state. Effects created with sync
        // set to true wait on it, and saved effects refer to it through its unique id.
        main = Parser::CreateFromText(L"main.txt", NFilepath(L"/Scripts/main.txt"), L"a\n", 1);
        ASSERT_TRUE(main && CParserMgr::GetInstance().InitWithParser(main));
        CParserMgr::GetInstance().SetParserIndex(0);
        RegisterShaderLoaders();

        Solid("red.png", kEffectWindow, kEffectWindow, {255, 0, 0, 255});
        Solid("green.png", kEffectWindow, kEffectWindow, {0, 255, 0, 255});
        Solid("walk_a.png", kEffectWindow, kEffectWindow, {0, 255, 0, 255});
        Solid("walk_b.png", kEffectWindow, kEffectWindow, {0, 0, 255, 255});
        // Has no file extension on purpose: the user shader tests pass this bare name as a value,
        // and it has to be found as an image.
        Solid("glow", 1, 1, {0, 0, 255, 255});
        // These two pictures matter only for their different sizes, which the transition's size
        // check compares. The tests do not draw them.
        Solid("big.png", 800, 600, {0, 0, 0, 255});
        Solid("small.png", 640, 480, {0, 0, 0, 255});
        // Dark on the left: black, mid grey, then white over the right half.
        WriteData("Images/rule.png", Png(platform::PixelFormat::RGBA8, 4, 1,
                                         {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
        // 77 / 255 is about 0.302, so a wipe of 100 ms switches between 30 ms and 31 ms.
        Solid("grey30.png", 1, 1, {77, 77, 77, 255});
        Solid("black.png", 1, 1, {0, 0, 0, 255});
        WriteData("Shaders/values.glsl", kValuesShader);
    }
    // Takes things down in roughly the reverse order of SetUp. The fixture's own hold on the
    // parser goes first, then the managers, and the root and camera only after the managers that
    // were set up with them.
    void TearDown() override {
        main.reset();
        CParserMgr::DestroyInstance();
        RemoveScriptSeams();
        CRenderMgr::DestroyInstance();
        CBufferMgr::DestroyInstance();
        CShaderMgr::DestroyInstance();
        CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        CTextureMgr::DestroyInstance();
        CVarParserMgr::DestroyInstance();
        CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        Ents().pRoot.reset();
        Ents().pCamera.reset();
        GlRenderWorld::TearDown();
    }

    static Entities& Ents() { return CoreHelper::Entities(); }
    static CRenderMgr& Render() { return CRenderMgr::GetInstance(); }

    // Writes a one-colour PNG under Images, with the name used exactly as given. rgba must hold
    // exactly four bytes, because it is repeated once per pixel of an RGBA8 image: 16 x 16 gives
    // 256 x 4 = 1024 bytes.
    void Solid(const std::string& name, int width, int height, const std::vector<std::uint8_t>& rgba) {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
        WriteData("Images/" + name, Png(platform::PixelFormat::RGBA8, width, height, pixels));
    }

    // An image object in the scene showing the picture, top-left corner at the origin.
    template <typename Obj = NSprite>
    static std::shared_ptr<Obj> Picture(const std::wstring& name, const std::wstring& picture) {
        std::shared_ptr<Obj> obj;
        // The choice must be made at compile time: NSprite needs its type passed in while
        // NUncoloured takes only a name, so with a plain if one of the branches would not compile.
        if constexpr (std::is_same_v<Obj, NSprite>) {
            obj = std::make_shared<NSprite>(NType::cg, name);
        } else {
            obj = std::make_shared<Obj>(name);
        }
        NState_Abstract& state = obj->GetAbstractState(NStateGetMethod::PUSH);
        EXPECT_TRUE(state.GetComponent<CSpriteAnimationCtrl>()->loadTextureFromFile(picture));
        state.GetComponent<CTransform>()->SetPositionXY({0.0f, 0.0f});
        // Being in the scene is what lets a command line or a restored effect find the object by
        // its name, so names must differ between objects that live at the same time.
        EXPECT_TRUE(CObjMgr::GetInstance().AddToEntities(obj));
        return obj;
    }
    // The object must have a CShaderCtrl; the pointer is dereferenced without a check.
    static CShaderCtrl& Shaders(NObj& obj) {
        return *obj.GetAbstractState(NStateGetMethod::CURRENT).GetComponent<CShaderCtrl>();
    }

    // The object drawn alone onto black.
    static void DrawAlone(NSprite& obj) {
        Render().BindForRendering();
        // Opaque black as background makes the red channel of a red picture a direct measure of
        // how much of it is shown: 255 is fully shown, 0 is gone.
        gl::setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl::clear(gl::ClearColor | gl::ClearDepth);
        obj.Draw();
    }
    // Counts x and y from the top-left corner and gives channels from 0 to 255. The whole target
    // is read back for each call.
    static Colour PixelAt(int x, int y) {
        Render().BindForRendering();
        const platform::Image image = gl::readPixels({0, 0}, {kEffectWindow, kEffectWindow});
        // The rows are counted from the other end of the buffer, hence the flip: x = 5, y = 8
        // reads row 16 - 1 - 8 = 7, at byte (7 x 16 + 5) x 4 = 468.
        const std::uint8_t* p = image.data().data() + (static_cast<std::size_t>(kEffectWindow - 1 - y) * kEffectWindow + x) * 4;
        return Colour(p[0], p[1], p[2], p[3]);
    }

    // Puts the main parser where a waiting command line leaves it. An effect created with sync
    // turns this into WAIT_CMDFIN when it succeeds; if creation fails the state stays as it is.
    void WaitingLine() { ASSERT_TRUE(main->setParserState(ParserState::TRY_WAIT_CMDFIN)); }
    // Gives the effect's saved element as one string. SaveToData appends its element to the parent
    // it is handed, and raw output adds no indentation, so two saves can be compared as plain
    // text.
    static std::string Saved(NShader& effect) {
        pugi::xml_document doc;
        pugi::xml_node parent = doc.append_child("CShaderCtrl");
        effect.SaveToData(parent);
        std::ostringstream out;
        parent.first_child().print(out, "", pugi::format_raw);
        return out.str();
    }
    // Returns null when the effect is refused. The check on load_string keeps a mistyped XML text
    // from passing for such a refusal. The document ends with this call, so the effect cannot go
    // on using its nodes.
    static std::unique_ptr<NShader> Restored(const std::string& xml) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(xml.c_str()));
        return NShader::CreateFromData(doc.first_child());
    }

    std::shared_ptr<Parser> main;
    // As a member it is in force before SetUp runs and until after TearDown. Blended sampling
    // would mix the columns of rule.png, and the grey at x = 5 would pick up some of the black
    // beside it.
    Texture::NearestSamplingScope nearest;
};

// ---- fades ----

TEST_F(ShaderEffectsGlTest, AFadeInRevealsTheDarkPartsOfItsAlphaTextureFirst) {
    auto obj = Picture(L"hero", L"red.png");
    auto fade = NShader_FadeAlphaTex::CreateFadein(obj.get(), L"rule.png", 0.1f, 1000, false);
    ASSERT_TRUE(fade);
    ASSERT_TRUE(Shaders(*obj).AddShader(fade));
    EXPECT_FALSE(fade->Update(5000.0f));
    EXPECT_FLOAT_EQ(fade->passed_ms, 1.0f) << "a long first frame counts 1 ms";
    // 1 + 499 = 500 of 1000 ms. The fades in this file are stepped this way, with a first update
    // that counts 1 ms and a second one that brings the sum to a round number.
    EXPECT_FALSE(fade->Update(499.0f));
    EXPECT_FLOAT_EQ(fade->Progress(), 0.5f);

    DrawAlone(*obj);
    EXPECT_NEAR(PixelAt(1, 8).r, 255.0f, 1.0f) << "black in the alpha texture: shown";
    // Grey 128 lies inside the band [0.45, 0.55]: partly shown.
    const float grey = PixelAt(5, 8).r;
    // 128 / 255 is about 0.502, a little short of half way down from 0.55 to 0.45, so close to
    // half of the red is expected. The wide limits leave room for the exact shape of the ramp.
    EXPECT_GT(grey, 100.0f);
    EXPECT_LT(grey, 140.0f);
    EXPECT_NEAR(PixelAt(12, 8).r, 0.0f, 1.0f) << "white: not yet";

    EXPECT_TRUE(fade->Update(500.0f));
    EXPECT_EQ(obj->GetRunState(), ALIVE) << "a fade-in leaves its object";
}

// A "." fadein through an alpha image on two pictures: each gets its fade, only the first holds
// the line's parser, and the second does not try to take a wait that is already taken.
TEST_F(ShaderEffectsGlTest, ASyncFadeInLineFadesEveryTargetAndHoldsItsParserThroughTheFirst) {
    const auto first = Picture(L"pic1", L"red.png");
    const auto second = Picture(L"pic2", L"red.png");
    WaitingLine();
    ParseInfo line = ParseInfo::FromCommandLine(L"fadein pic1, pic2 1000 rule.png");
    // Marks the line as the form that waits for its command, which the text handed to
    // FromCommandLine does not show.
    line.parse_type = 1;
    EXPECT_EQ(NCommands::Execute_fadein(line), CommandResult::success);
    // A second attempt to take the wait would run into a parser that is already in WAIT_CMDFIN and
    // log a failed check naming this state.
    EXPECT_FALSE(log->Contains(L"TRY_WAIT_CMDFIN")) << "no failed check";
    EXPECT_EQ(main->getParserState(), ParserState::WAIT_CMDFIN);
    for (const auto& obj : {first, second}) {
        const std::vector<NShader*> effects = Shaders(*obj).GetShaders();
        ASSERT_EQ(effects.size(), 1u);
        auto* fade = dynamic_cast<NShader_FadeAlphaTex*>(effects[0]);
        ASSERT_NE(fade, nullptr);
        EXPECT_EQ(fade->sync_cmd, obj == first);
        fade->Update(1.0f);
        fade->Update(499.0f);
        DrawAlone(*obj);
        EXPECT_NEAR(PixelAt(1, 8).r, 255.0f, 1.0f) << "the dark left of the wipe is shown at half time";
        EXPECT_NEAR(PixelAt(12, 8).r, 0.0f, 1.0f) << "the light right is not yet";
    }
    // The fades stop at 500 of 1000 ms, so none of them releases the parser and the test has to do
    // it.
    main->setParserState(ParserState::PARSE_CONT);
}

TEST_F(ShaderEffectsGlTest, AFadeWithoutVagueStepsHardAtTheThreshold) {
    auto obj = Picture(L"hero", L"red.png");
    auto fade = NShader_FadeAlphaTex::CreateFadeout(obj.get(), L"rule.png", 0.0f, 1000, false);
    ASSERT_TRUE(fade);
    ASSERT_TRUE(Shaders(*obj).AddShader(fade));
    fade->Update(1.0f);
    // 1 + 599 = 600 ms puts the threshold at 0.6, between the grey at 0.502 and white at 1.
    fade->Update(599.0f);
    DrawAlone(*obj);
    EXPECT_NEAR(PixelAt(1, 8).r, 0.0f, 1.0f) << "below the threshold: gone";
    EXPECT_NEAR(PixelAt(5, 8).r, 0.0f, 1.0f) << "grey 0.5 below 0.6: gone";
    EXPECT_NEAR(PixelAt(12, 8).r, 255.0f, 1.0f) << "white above it: still there";

    // Exactly at the threshold the step is defined: the pixel is not gone yet.
    auto at_grey = NShader_FadeAlphaTex::CreateFadeout(obj.get(), L"rule.png", 0.0f, 255, false);
    ASSERT_TRUE(at_grey);
    // The first fade has already hidden the grey at 0.6, so it has to be replaced here, not joined
    // by a second effect.
    ASSERT_TRUE(Shaders(*obj).SetShader(at_grey, {}));
    at_grey->Update(1.0f);
    // With a duration of 255 ms each millisecond is one grey level: 1 + 127 = 128 gives 128 / 255,
    // exactly the value of the grey column.
    at_grey->Update(127.0f);
    DrawAlone(*obj);
    EXPECT_NEAR(PixelAt(5, 8).r, 255.0f, 1.0f) << "grey 128 at threshold 128/255";
}

TEST_F(ShaderEffectsGlTest, AFadeOutEndsTransparentAndDestroysItsObjectWithOrWithoutAColour) {
    auto coloured = Picture(L"coloured", L"red.png");
    auto uncoloured = Picture<NUncoloured>(L"uncoloured", L"red.png");
    // The casts give both entries one type, which the braced list needs in order to be deduced.
    for (NObj* obj : {static_cast<NObj*>(coloured.get()), static_cast<NObj*>(uncoloured.get())}) {
        auto fade = NShader_FadeAlphaTex::CreateFadeout(obj, L"rule.png", 0.1f, 100, false);
        ASSERT_TRUE(fade);
        EXPECT_FALSE(fade->Update(1.0f));
        // 1 + 50 = 51 of 100 ms, still running; the next 49 ms reach exactly 100, and reaching the
        // duration counts as the end.
        EXPECT_FALSE(fade->Update(50.0f));
        EXPECT_TRUE(fade->Update(49.0f));
        EXPECT_TRUE(is_terminated_state(obj->GetRunState())) << NHelper::WStringToUtf8(obj->GetName());
    }
    // Only this object has a CColour to look at. For the other one the test above, that it is
    // terminated, is all that can be checked.
    EXPECT_EQ(coloured->GetState(NStateGetMethod::CURRENT).GetComponent<CColour>()->GetColour().a, 0.0f);
}

TEST_F(ShaderEffectsGlTest, OutsidePlayModeAFadeHasNoDurationAndEndsAtOnce) {
    CoreHelper::CoreVars().gameplaymode = false;
    auto obj = Picture(L"hero", L"red.png");
    auto fade = NShader_FadeAlphaTex::CreateFadeout(obj.get(), L"rule.png", 0.1f, 1000, false);
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->duration_ms, 0.0f);
    // Even a step of 0 ms ends it, since no time is left to pass.
    EXPECT_TRUE(fade->Update(0.0f));
    EXPECT_TRUE(is_terminated_state(obj->GetRunState()));
}

TEST_F(ShaderEffectsGlTest, SkippingEndsFadesOnObjectsButNotTheScreenFade) {
    auto obj = Picture(L"hero", L"red.png");
    auto object_fade = NShader_FadeAlphaTex::CreateFadein(obj.get(), L"rule.png", 0.1f, 1000, false);
    auto screen_fade = NShader_FadeAlphaTex::CreateFadein(nullptr, L"rule.png", 0.1f, 1000, false);
    ASSERT_TRUE(object_fade && screen_fade);
    // The value 2 is the skipping mode. It is set after both fades are created, so it is Update
    // that has to react to it, not the creation.
    Sys().reading.textReadMethod = 2;
    EXPECT_TRUE(object_fade->Update(16.0f));
    EXPECT_FALSE(screen_fade->Update(16.0f));
    // The first update counted 1 ms, so this makes 901 of 1000, and the 100 ms after it make 1001.
    EXPECT_FALSE(screen_fade->Update(900.0f));
    EXPECT_TRUE(screen_fade->Update(100.0f)) << "the screen fade runs its full length";
    Sys().reading.textReadMethod = 0;
}

TEST_F(ShaderEffectsGlTest, AScreenFadeRunsItsFullLengthAsThePostShaderWhileSkipping) {
    // Static, so that the clock lambda can read it without a capture and tick can move it on. It
    // counts nanoseconds: a tick of 16 ms adds 16,000,000.
    static std::int64_t now = 1'000'000'000;
    // The source is set before the time manager is created, so that the manager does not start
    // from the real clock.
    SetClockSource([] { return now; });
    CTimeMgr::CreateInstance();
    const auto tick = [](double ms) {
        now += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
        Render().UpdatePostShaders();
    };
    WaitingLine();
    auto fade = NShader_FadeAlphaTex::CreateFadein(nullptr, L"rule.png", 0.1f, 100, true);
    ASSERT_TRUE(fade);
    int finished = 0;
    ASSERT_TRUE(Render().AddPostShader(fade, [&finished] { ++finished; }));
    Sys().reading.textReadMethod = 2;
    // With the first step counted as 1 ms this makes 1 + 5 x 16 = 81 ms, and it stays below 100
    // even if the first were counted in full. The 30 ms after it pass the end in both cases. If
    // skipping applied, the fade would be gone after the first tick.
    for (int i = 0; i < 6; ++i) tick(16.0);
    EXPECT_TRUE(Render().HasPostShaders());
    EXPECT_EQ(main->getParserState(), ParserState::WAIT_CMDFIN);
    tick(30.0);
    Sys().reading.textReadMethod = 0;
    EXPECT_FALSE(Render().HasPostShaders());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(main->getParserState(), ParserState::PARSE_CONT);
    CTimeMgr::DestroyInstance();
    // An empty source takes the test's clock out again, after the manager that read it is gone.
    SetClockSource({});
}

TEST_F(ShaderEffectsGlTest, AFadeThatCannotBeMadeLeavesNoParserWaiting) {
    WaitingLine();
    EXPECT_FALSE(NShader_FadeAlphaTex::CreateFadein(nullptr, L"missing.png", 0.1f, 1000, true));
    EXPECT_TRUE(log->Contains(L"NShader_FadeAlphaTex CreateFadein failed"));
    // Still the state WaitingLine set: the wait is taken only once the effect could be made,
    // otherwise nothing would be there to end it.
    EXPECT_EQ(main->getParserState(), ParserState::TRY_WAIT_CMDFIN);
    main->setParserState(ParserState::PARSE_CONT);
}

// ---- image transitions ----

TEST_F(ShaderEffectsGlTest, ATransitionNeedsADestinationOfTheCurrentSize) {
    auto obj = Picture(L"hero", L"big.png");
    EXPECT_FALSE(NShader_ImageTransition::Create(obj.get(), L"small.png", L"", 1000, false));
    EXPECT_TRUE(log->Contains(L"source texture size: 800 x 600 != dest texture size: 640 x 480"));
    // The same source with a destination of its own size works, so the refusal above comes from
    // the size alone.
    EXPECT_TRUE(NShader_ImageTransition::Create(obj.get(), L"big.png", L"", 1000, false));
}

TEST_F(ShaderEffectsGlTest, AWipeSwitchesEachPixelAtItsAlphaValueWithNoBlend) {
    auto obj = Picture(L"hero", L"red.png");
    auto wipe = NShader_ImageTransition::Create(obj.get(), L"green.png", L"grey30.png", 100, false);
    ASSERT_TRUE(wipe);
    EXPECT_EQ(wipe->GetName(), NShader_ImageTransition::kAlphaWipe);
    ASSERT_TRUE(Shaders(*obj).AddShader(wipe));
    EXPECT_FALSE(wipe->Update(16.7f));
    // The first update counts 1 ms, and 29.9 more give 30, not 31, because the fraction of a
    // millisecond is dropped.
    EXPECT_FALSE(wipe->Update(29.9f));
    ASSERT_EQ(wipe->passed_ms, 30);
    DrawAlone(*obj);
    EXPECT_EQ(PixelAt(8, 8), Colour(255, 0, 0, 255)) << "0.30 has not reached red 0.302";
    // 31 / 100 = 0.31 is past the grey value 0.302, so the pixel changes from pure red to pure
    // green in one millisecond with no mixed colour between.
    EXPECT_FALSE(wipe->Update(1.0f));
    DrawAlone(*obj);
    EXPECT_EQ(PixelAt(8, 8), Colour(0, 255, 0, 255));

    // At its end the object keeps the destination.
    EXPECT_TRUE(wipe->Update(100.0f));
    EXPECT_EQ(obj->GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>()->GetAnimName(), L"green.png");
}

TEST_F(ShaderEffectsGlTest, ACrossFadeOfOpaquePicturesStaysOpaqueHalfway) {
    auto obj = Picture(L"hero", L"red.png");
    auto fade = NShader_ImageTransition::Create(obj.get(), L"green.png", L"", 100, false);
    ASSERT_TRUE(fade);
    ASSERT_TRUE(Shaders(*obj).AddShader(fade));
    fade->Update(1.0f);
    fade->Update(49.0f);
    DrawAlone(*obj);
    const Colour mid = PixelAt(8, 8);
    EXPECT_NEAR(mid.a, 255.0f, 1.0f);
    // The destination at half its alpha over the current picture: 2/3 green, 1/3 red.
    EXPECT_NEAR(mid.g, 170.0f, 3.0f);
    // 2/3 of 255 is 170 and 1/3 is 85, where an even mix would give about 128 each. Together they
    // make 255, so none of the black behind the picture shows through.
    EXPECT_NEAR(mid.r, 85.0f, 3.0f);
}

TEST_F(ShaderEffectsGlTest, ADefinitionAsDestinationStandsForItsFirstImage) {
    Sys().assets.Animations.getCurValForWrite().Write()[L"walk"] = {0, {L"100", L"x3", L"walk_a.png", L"walk_b.png"}, false};
    auto obj = Picture(L"hero", L"red.png");
    // A black alpha texture shows the destination wherever the wipe has begun.
    auto wipe = NShader_ImageTransition::Create(obj.get(), L"walk", L"black.png", 1000, false);
    ASSERT_TRUE(wipe);
    ASSERT_TRUE(Shaders(*obj).AddShader(wipe));
    // One millisecond of 1000 is a progress of 0.001, already above the alpha value 0 of the black
    // texture, so the destination shows over the whole picture.
    wipe->Update(1.0f);
    DrawAlone(*obj);
    EXPECT_EQ(PixelAt(8, 8), Colour(0, 255, 0, 255)) << "walk_a, not walk_b";
}

TEST_F(ShaderEffectsGlTest, OutsidePlayModeOrSkippingATransitionEndsOnItsNextUpdate) {
    auto obj = Picture(L"hero", L"red.png");
    auto skipped = NShader_ImageTransition::Create(obj.get(), L"green.png", L"", 1000, false);
    ASSERT_TRUE(skipped);
    Sys().reading.textReadMethod = 2;
    // Skipping ends it on the first update although 1000 ms were asked for, and the object still
    // receives the destination picture.
    EXPECT_TRUE(skipped->Update(1.0f));
    Sys().reading.textReadMethod = 0;
    auto* picture = obj->GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>();
    EXPECT_EQ(picture->GetAnimName(), L"green.png");

    CoreHelper::CoreVars().gameplaymode = false;
    // The object shows green.png by now, so going back to red.png is a visible change and not a
    // result left over from the start.
    auto editing = NShader_ImageTransition::Create(obj.get(), L"red.png", L"", 1000, false);
    ASSERT_TRUE(editing);
    EXPECT_EQ(editing->duration_ms, 0);
    EXPECT_TRUE(editing->Update(0.0f));
    EXPECT_EQ(picture->GetAnimName(), L"red.png");
}

// ---- user shaders ----

TEST_F(ShaderEffectsGlTest, UserShaderValuesReachTheirUniformsAndImagesTheirSamplers) {
    auto obj = Picture(L"hero", L"red.png");
    // A value's place in the list selects its uniform: the first goes to var0, the fourth to var3.
    // The numbers also cover a minus sign, a plus sign and a trailing dot.
    auto effect = NShader_UserCustom::Create(obj.get(), L"values.glsl", {L"0.5", L"-2", L"+3.", L"glow"}, 1000, false);
    ASSERT_TRUE(effect);
    ASSERT_TRUE(Shaders(*obj).AddShader(effect));
    DrawAlone(*obj);
    const Colour numbers = PixelAt(2, 8);
    // The shader gives 0.5, 2 / 4 = 0.5 and 3 / 4 = 0.75, which as bytes are about 128, 128 and
    // 191.
    EXPECT_NEAR(numbers.r, 128.0f, 1.5f);
    EXPECT_NEAR(numbers.g, 128.0f, 1.5f);
    EXPECT_NEAR(numbers.b, 191.0f, 1.5f);
    EXPECT_EQ(PixelAt(12, 8), Colour(0, 0, 255, 255)) << "glow, bound to unit 1 for var3";
}

TEST_F(ShaderEffectsGlTest, UserShaderTimeRisesToOneAndTheEffectStays) {
    auto obj = Picture(L"hero", L"red.png");
    auto effect = NShader_UserCustom::Create(obj.get(), L"values.glsl", {}, 2000, false);
    ASSERT_TRUE(effect);
    // Unlike a fade or transition, a user shader counts its first update in full: 1000 of 2000 ms
    // is 0.5 at once.
    EXPECT_FALSE(effect->Update(1000.0f));
    EXPECT_FLOAT_EQ(effect->TimePassedFraction(), 0.5f);
    EXPECT_FALSE(effect->Update(1000.0f));
    EXPECT_FLOAT_EQ(effect->TimePassedFraction(), 1.0f);
    // Update goes on returning false after the time has run out, so the effect is not removed as
    // finished, and the fraction stays at 1.
    EXPECT_FALSE(effect->Update(5000.0f));
    EXPECT_FLOAT_EQ(effect->TimePassedFraction(), 1.0f);
}

TEST_F(ShaderEffectsGlTest, AMissingImageValueIsReportedOnce) {
    auto obj = Picture(L"hero", L"red.png");
    // A number without a digit before its dot is not read as a number, so this value is looked up
    // as an image, which does not exist.
    auto effect = NShader_UserCustom::Create(obj.get(), L"values.glsl", {L".5"}, 1000, false);
    ASSERT_TRUE(effect);
    for (int i = 0; i < 3; ++i) effect->UpdateShaderVars();
    const std::wstring text = log->Text();
    const std::wstring message = L"(ApplyShaderVars) texture does not exist:.5";
    const auto first = text.find(message);
    // Must stop the test here: npos + 1 wraps round to 0, and the next search would then start
    // again from the beginning.
    ASSERT_NE(first, std::wstring::npos);
    EXPECT_EQ(text.find(message, first + 1), std::wstring::npos);
}

TEST_F(ShaderEffectsGlTest, AShaderThatCannotBeBuiltOrValuesOutOfRangeGiveNoEffectAndNoWait) {
    // Cuts off the first line. Without it the text counts as GLSL ES 1.00, which does not know the
    // in and out variables it declares, so it cannot compile.
    WriteData("Shaders/noversion.glsl", std::string(kValuesShader).substr(std::string("#version 300 es\n").size()));
    auto obj = Picture(L"hero", L"red.png");
    WaitingLine();
    EXPECT_FALSE(NShader_UserCustom::Create(obj.get(), L"noversion.glsl", {}, 1000, true));
    EXPECT_TRUE(log->Contains(L"user shader cannot be built: '/shaders/noversion.glsl'"));
    EXPECT_FALSE(NShader_UserCustom::Create(obj.get(), L"missing.glsl", {}, 1000, true));
    // A 1 followed by 40 zeros is 1e40, above the largest float of about 3.4e38.
    EXPECT_FALSE(NShader_UserCustom::Create(obj.get(), L"values.glsl", {L"1" + std::wstring(40, L'0')}, 1000, true));
    EXPECT_TRUE(log->Contains(L"is out of the float range"));
    EXPECT_EQ(main->getParserState(), ParserState::TRY_WAIT_CMDFIN);
    main->setParserState(ParserState::PARSE_CONT);
}

// ---- waiting lines ----

TEST_F(ShaderEffectsGlTest, EveryWaitingEffectReleasesItsOwnParserOnce) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<NShader>(NObj*)> create;
        float to_end;  // ms after the first update that ends (or runs out) the effect
    };
    const Case cases[] = {
        {"fade", [](NObj* obj) { return NShader_FadeAlphaTex::CreateFadein(obj, L"rule.png", 0.1f, 2000, true); }, 2000.0f},
        {"transition",
         [](NObj* obj) { return NShader_ImageTransition::Create(obj, L"green.png", L"", 2000, true); }, 2000.0f},
        {"user", [](NObj* obj) { return NShader_UserCustom::Create(obj, L"values.glsl", {}, 2000, true); }, 2000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round names its object after the case, so the three objects do not share a name.
        auto obj = Picture(NHelper::Utf8ToWString(c.name), L"red.png");
        WaitingLine();
        std::shared_ptr<NShader> effect = c.create(obj.get());
        ASSERT_TRUE(effect);
        EXPECT_EQ(main->getParserState(), ParserState::WAIT_CMDFIN);
        // A parser above it waits for something else; it is not this effect's to release.
        auto sub = Parser::CreateFromText(L"sub.txt", NFilepath(L"/Scripts/sub.txt"), L"b\n", 1);
        // With sub on top, an effect that released whichever parser is current would let the wrong
        // one go.
        ASSERT_TRUE(CParserMgr::GetInstance().PushParser(sub));
        ASSERT_TRUE(sub->setParserState(ParserState::WAIT_CMDFIN));

        effect->Update(1.0f);
        // 1 + 1998 = 1999 of 2000 ms, one short of the end. A first step of exactly 1 ms keeps the
        // sum the same for the user shader, which counts it in full.
        effect->Update(c.to_end - 2.0f);
        EXPECT_EQ(main->getParserState(), ParserState::WAIT_CMDFIN) << "not yet";
        // Cleared so that the release message looked for below can only come from the next update.
        log->Clear();
        effect->Update(2.0f);
        EXPECT_EQ(main->getParserState(), ParserState::PARSE_CONT);
        EXPECT_EQ(sub->getParserState(), ParserState::WAIT_CMDFIN);
        EXPECT_TRUE(log->Contains(L"[NShader::OnFinish] releasing unfinished parser state sync"));

        // A later line of the same parser waits for something else: no effect lets it go now.
        ASSERT_TRUE(main->setParserState(ParserState::WAIT_CMDFIN));
        // The fade and the transition are already over and the user shader has run out. Neither a
        // further update nor a direct OnFinish may touch the new wait, which belongs to a later
        // line.
        effect->Update(16.0f);
        effect->OnFinish();
        EXPECT_EQ(main->getParserState(), ParserState::WAIT_CMDFIN) << "released once";

        main->setParserState(ParserState::PARSE_CONT);
        sub->setParserState(ParserState::PARSE_CONT);
        CParserMgr::GetInstance().PopParser();
        obj->Destroy();
    }
}

TEST_F(ShaderEffectsGlTest, ATransitionWithoutTargetStillLetsItsLineGo) {
    // Set directly, since restoring an effect does not take the wait again; a loaded parser would
    // already be in this state.
    ASSERT_TRUE(main->setParserState(ParserState::WAIT_CMDFIN));
    // The element has no target name, and src_script_idx carries the id of main, through which the
    // effect finds the parser it has to release.
    const std::string xml = "<NShader_ImageTransition _name=\"vn_imageTransition\" dest_texture_name_in_images=\"green.png\" "
                            "duration_ms=\"100\" passed_ms=\"5\" sync_cmd=\"true\" src_script_idx=\"" +
                            std::to_string(main->info.unique_id) + "\"/>";
    std::unique_ptr<NShader> orphan = Restored(xml);
    ASSERT_TRUE(orphan);
    // 5 saved plus 200 ms pass the duration of 100, so the effect ends although there is no object
    // to hand the picture to.
    EXPECT_TRUE(orphan->Update(200.0f));
    EXPECT_EQ(main->getParserState(), ParserState::PARSE_CONT);
}

// ---- saves ----

TEST_F(ShaderEffectsGlTest, SavedEffectsComeBackAsTheyWereAndGoOnWhereTheyStood) {
    auto obj = Picture(L"hero", L"red.png");

    auto fade = NShader_FadeAlphaTex::CreateFadeout(obj.get(), L"rule.png", 0.25f, 1000, false);
    ASSERT_TRUE(fade);
    fade->Update(1.0f);
    fade->Update(399.0f);
    auto transition = NShader_ImageTransition::Create(obj.get(), L"green.png", L"grey30.png", 800, false);
    ASSERT_TRUE(transition);
    transition->Update(1.0f);
    transition->Update(100.0f);
    auto user = NShader_UserCustom::Create(obj.get(), L"values.glsl", {L"0.5", L"glow", L"-2"}, 3000, false);
    ASSERT_TRUE(user);
    user->Update(700.0f);

    // Drops what creating the effects may have logged, so the check after the loop speaks only of
    // restoring.
    log->Clear();
    for (NShader* effect : {static_cast<NShader*>(fade.get()), static_cast<NShader*>(transition.get()),
                            static_cast<NShader*>(user.get())}) {
        const std::string saved = Saved(*effect);
        std::unique_ptr<NShader> restored = Restored(saved);
        ASSERT_TRUE(restored) << saved;
        EXPECT_EQ(restored->GetTargetName(), L"hero");
        EXPECT_TRUE(restored->GetImpl()) << saved;
        // Saving the restored copy again must give the same text, character for character, which
        // covers every saved attribute without naming them.
        EXPECT_EQ(Saved(*restored), saved) << "no target pointer yet, the stored name is written";
    }
    EXPECT_FALSE(log->Contains(L"m_target")) << "restoring checks no sizes against a target it does not know yet";

    auto fade_back = Restored(Saved(*fade));
    auto* restored_fade = dynamic_cast<NShader_FadeAlphaTex*>(fade_back.get());
    ASSERT_TRUE(restored_fade);
    EXPECT_FLOAT_EQ(restored_fade->passed_ms, 400.0f);
    // The copy is past its first step, so the 16 ms count in full: 400 + 16 = 416, not 401. The
    // target is looked up by now too, which is why hero has to be in the scene.
    EXPECT_FALSE(restored_fade->Update(16.0f));
    EXPECT_FLOAT_EQ(restored_fade->passed_ms, 416.0f) << "goes on from 400, not with a first step";
    EXPECT_EQ(restored_fade->GetTarget(), obj.get()) << "found again by name";

    auto user_back = Restored(Saved(*user));
    auto* restored_user = dynamic_cast<NShader_UserCustom*>(user_back.get());
    ASSERT_TRUE(restored_user);
    // The order has to survive as well as the values, because the position decides which uniform a
    // value reaches.
    EXPECT_EQ(restored_user->shader_vars, (std::vector<std::wstring>{L"0.5", L"glow", L"-2"}));
    EXPECT_EQ(restored_user->passed_ms, 700);
}

// A transition keeps its names as its line expanded them; braces a value left in them are part
// of the file names, also after a load.
TEST_F(ShaderEffectsGlTest, ARestoredTransitionUsesTheFilesItsSavedNamesSpell) {
    // Paths expand as the core has them expand, where "{{n}}" would name the files with "1".
    FoundationHooks hooks = GetFoundationHooks();
    // Starts from the hooks already in place and replaces only this one, so the others go on
    // working.
    hooks.expandScriptText = [](const std::wstring& text) { return NHelper::ReplaceAll(text, L"{{n}}", L"1"); };
    SetFoundationHooks(hooks);
    // Each braced file has a twin under the expanded name with another colour. A name that is
    // wrongly expanded therefore gives a wrong pixel and not a missing file.
    Solid("d{{n}}.png", kEffectWindow, kEffectWindow, {0, 255, 0, 255});
    Solid("d1.png", kEffectWindow, kEffectWindow, {0, 0, 255, 255});
    // The braced rule shows the destination at once, the other one not before the end.
    Solid("r{{n}}.png", 1, 1, {0, 0, 0, 255});
    Solid("r1.png", 1, 1, {255, 255, 255, 255});
    Sys().assets.Animations.getCurValForWrite().Write()[L"walk"] = {
        static_cast<std::int32_t>(AnimResType::FRAME_LIST), {L"1", L"d{{n}}.png", L"100"}, false};

    struct Case {
        const char* target;
        const char* destination;  // a file, or a definition whose image is that file
    };
    // The target names differ because the saved effect finds its object by name, one object per
    // round.
    const Case cases[] = {{"file", "d{{n}}.png"}, {"definition", "walk"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        auto obj = Picture(NHelper::Utf8ToWString(c.target), L"red.png");
        const std::string xml = std::string("<NShader_ImageTransition _name=\"vn_imageTransition_alpha\" "
                                            "m_target_name=\"") +
                                c.target + "\" dest_texture_name_in_images=\"" + c.destination +
                                "\" alpha_texture_name_in_images=\"r{{n}}.png\" duration_ms=\"1000\" "
                                "passed_ms=\"5\" sync_cmd=\"false\" src_script_idx=\"0\"/>";
        std::shared_ptr<NShader> restored = Restored(xml);
        ASSERT_TRUE(restored);
        ASSERT_TRUE(Shaders(*obj).AddShader(restored));
        // 5 saved + 1 = 6 of 1000 ms: enough to pass the black of the braced rule, far too early
        // for the white of r1.png.
        EXPECT_FALSE(restored->Update(1.0f));
        DrawAlone(*obj);
        EXPECT_EQ(PixelAt(8, 8), Colour(0, 255, 0, 255)) << "d{{n}} through r{{n}}: not d1 (blue), not r1 (red)";

        EXPECT_TRUE(restored->Update(2000.0f));
        auto* picture = obj->GetState(NStateGetMethod::CURRENT).GetComponent<CSpriteAnimationCtrl>();
        const std::optional<TextureInfo> shown = picture->GetCurrentTextureInfo_Optional();
        ASSERT_TRUE(shown && shown->texture);
        // The path of the texture is compared, not the animation name, since in the second case
        // that name is the definition's and would not tell which file was loaded.
        EXPECT_EQ(shown->texture->getFilepath().GetFilepath(), L"/images/d{{n}}.png") << "the picture it ends in";
        obj->Destroy();
    }
}

TEST_F(ShaderEffectsGlTest, ASavedNameThatSelectsNoProgramIsRefused) {
    // Three ways to fail: a program name the fade does not know, an empty name, and a user shader
    // whose file does not exist.
    const char* saves[] = {"<NShader_FadeAlphaTex _name=\"vn_other\"/>", "<NShader_ImageTransition _name=\"\"/>",
                           "<NShader_UserCustom _name=\"x\" shader_filename_in_shaders=\"missing.glsl\"/>"};
    for (const char* xml : saves) EXPECT_FALSE(Restored(xml)) << xml;
    // The two messages name different steps of restoring, so the saves above must fail at both.
    EXPECT_TRUE(log->Contains(L"obj->create_shader()"));
    EXPECT_TRUE(log->Contains(L"obj->Init()"));
}

} // namespace
} // namespace kmr
