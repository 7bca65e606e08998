// shaderEffect, shaderEffectAdd and shaderEffectAuto through their command lines, on the shared
// GL context (a user effect builds its program when it is made): which effects the targets'
// stacks and the system state hold, what a "." line waits for, and what a broken shader file or a
// fetch in the background leaves behind. The shaders are the sample project's own, named
// as scripts name them, without an extension.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands_gl/CommandGlWorld.h"
#include "foundation/StreamLoadMgr.h"
#include "render/ShaderUserCustom.h"
#include "scene/ShaderCtrl.h"
#include "support/FetchWait.h"
#include "vars/VNVar.h"

namespace kmr {
namespace {

using Colour = CoreMath::Colour;
using Tokens = std::vector<std::wstring>;



class CmdHandlerShaderEffectGlTest : public test::CommandGlWorld {
protected:
    void SetUp() override {
        CommandGlWorld::SetUp();
        if (HasFatalFailure()) return;

        const auto shaders = log.Root() / "read" / "Data" / "Shaders";
        std::filesystem::create_directories(shaders);
        const auto source = std::filesystem::path(KMR_SOURCE_DIR);
        std::filesystem::copy_file(source / "samples" / "novel" / "Data" / "Shaders" / "tint", shaders / "tint");
        // The sample's scripts use no sway, so its shader is kept here.
        std::filesystem::copy_file(source / "tests" / "commands_gl" / "wave", shaders / "wave");
        // No version line: GLSL ES 1.00, which the engine's vertex stage cannot link with.
        std::ofstream(shaders / "broken") << "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";

        WriteRed("red.png");
        WriteRed("noise.png");
        ASSERT_EQ(Run(L"cg bg1 red.png 24 24 0"), CommandResult::success);
        ASSERT_EQ(Run(L"cg bg2 red.png 24 24 0"), CommandResult::success);
        CParserMgr::GetInstance().SetParserIndex(0);
        log.Clear();
    }

    // A 16 x 16 opaque red image.
    void WriteRed(const std::string& name) { WriteSolid(name, 16, 16, Colour(255, 0, 0, 255)); }

    static const CShaderCtrl::ShaderList& Stack(const wchar_t* name) {
        return Current(Find(name)).GetComponent<CShaderCtrl>()->GetShaderList();
    }
    static const NShader_UserCustom* Effect(const wchar_t* name, std::size_t index = 0) {
        const auto& stack = Stack(name);
        return index < stack.size() ? dynamic_cast<const NShader_UserCustom*>(stack[index].get()) : nullptr;
    }
    int Count(const std::wstring& part) {
        const std::wstring text = log.Text();
        int n = 0;
        for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // The object drawn alone on black; the centre pixel of the target.
    static Colour Draw(const wchar_t* name) {
        DrawOnBlack({Find(name)});
        return CentrePixel();
    }
};

TEST_F(CmdHandlerShaderEffectGlTest, ShaderEffectReplacesTheStackWithOneEffectOrEmptiesIt) {
    ASSERT_EQ(Run(L"shaderEffectAdd bg1 tint"), CommandResult::success);
    ASSERT_EQ(Run(L"shaderEffectAdd bg1 tint"), CommandResult::success);
    ASSERT_EQ(Stack(L"bg1").size(), 2u);

    struct Case {
        const wchar_t* line;
        const wchar_t* shader;
        std::int32_t duration;
        Tokens values;
    };
    const Case cases[] = {
        {L"shaderEffect bg1 wave 2000 0.5 noise.png", L"wave", 2000, {L"0.5", L"noise.png"}},
        // A duration token that is no number is skipped all the same.
        {L"shaderEffect bg1 wave soft 0.5", L"wave", 0, {L"0.5"}},
        {L"shaderEffect bg1 tint", L"tint", 0, {}},
        {L"shaderEffect bg1 tint 300.9", L"tint", 300, {}},
    };
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        ASSERT_EQ(Run(c.line), CommandResult::success) << line << "\n" << NHelper::WStringToUtf8(log.Text());
        ASSERT_EQ(Stack(L"bg1").size(), 1u) << line;
        const NShader_UserCustom* effect = Effect(L"bg1");
        ASSERT_TRUE(effect) << line;
        EXPECT_EQ(effect->shader_filename_in_shaders, std::wstring(c.shader)) << line;
        EXPECT_EQ(effect->duration_ms, c.duration) << line;
        EXPECT_EQ(effect->shader_vars, c.values) << line;
    }
    EXPECT_TRUE(Stack(L"bg2").empty());

    ASSERT_EQ(Run(L"shaderEffect bg1 none"), CommandResult::success);
    EXPECT_TRUE(Stack(L"bg1").empty());
    EXPECT_EQ(RunTokens({L"shaderEffect", L"bg1,", L"bg2"}), CommandResult::invalid_tokens);
}

TEST_F(CmdHandlerShaderEffectGlTest, AddedEffectsAreDrawnOneAfterTheOther) {
    ASSERT_EQ(Run(L"shaderEffectAdd bg1 tint 0 0.5"), CommandResult::success);
    const Colour once = Draw(L"bg1");
    EXPECT_NEAR(once.r, 128.0f, 2.0f);
    ASSERT_EQ(Run(L"shaderEffectAdd bg1 tint 0 0.5"), CommandResult::success);
    ASSERT_EQ(Stack(L"bg1").size(), 2u);
    const Colour twice = Draw(L"bg1");
    EXPECT_NEAR(twice.r, 64.0f, 2.0f);
    EXPECT_EQ(twice.g, 0.0f);
    EXPECT_EQ(twice.a, 255.0f);
}

// The shader file and an image value named by variables whose values hold braces, a quote and
// " | ": the command puts them in once and the effect uses them as they are, also when it fetches
// its image at every draw.
TEST_F(CmdHandlerShaderEffectGlTest, AValueHoldingBracesNamesTheShaderAndItsImageAsItIs) {
    const std::wstring shader = L"Tint{{1+1}}\" | x";
    const std::wstring image = L"Noise{{1+1}}\" | x.png";
    const auto data = log.Root() / "read" / "Data";
    std::filesystem::copy_file(data / "Shaders" / "tint", data / "Shaders" / NHelper::WStringToUtf8(shader));
    WriteRed(NHelper::WStringToUtf8(image));
    auto& vars = Main().Variables.getCurValForWrite().vars;
    vars[L"shader"] = VNVar(shader, VNVarRange::TEMP_LOCAL);
    vars[L"image"] = VNVar(image, VNVarRange::TEMP_LOCAL);

    ASSERT_EQ(Run(L"shaderEffectAdd bg1 \"{{shader}}\" 0 0.5 \"{{image}}\""), CommandResult::success)
        << NHelper::WStringToUtf8(log.Text());
    const NShader_UserCustom* effect = Effect(L"bg1");
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->shader_filename_in_shaders, shader);
    EXPECT_EQ(effect->shader_vars, (std::vector<std::wstring>{L"0.5", image}));
    EXPECT_NEAR(Draw(L"bg1").r, 128.0f, 2.0f);
    EXPECT_EQ(Count(L"does not exist"), 0) << NHelper::WStringToUtf8(log.Text());
    EXPECT_EQ(Count(L"cannot be read"), 0) << NHelper::WStringToUtf8(log.Text());
}

TEST_F(CmdHandlerShaderEffectGlTest, AShaderThatCannotBeBuiltChangesNoTargetAndIsReportedOnce) {
    ASSERT_EQ(Run(L"shaderEffect bg1, bg2 tint"), CommandResult::success);
    const auto before1 = Stack(L"bg1");
    const auto before2 = Stack(L"bg2");

    struct Case {
        const wchar_t* line;
        const wchar_t* error;
    };
    const Case cases[] = {
        {L"shaderEffect bg1, bg2 broken", L"user shader cannot be built: '/shaders/broken'"},
        {L"shaderEffectAdd bg1, bg2 broken", L"user shader cannot be built: '/shaders/broken'"},
        // "none" is no keyword for shaderEffectAdd: it names a file, here a missing one.
        {L"shaderEffectAdd bg1, bg2 none", L"user shader file cannot be read: '/shaders/none'"},
    };
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        log.Clear();
        EXPECT_EQ(Run(c.line), CommandResult::failed) << line;
        EXPECT_EQ(Count(c.error), 1) << line << "\n" << NHelper::WStringToUtf8(log.Text());
        EXPECT_FALSE(log.Contains(L"[SetShader] shader is null!")) << line;
        EXPECT_EQ(Stack(L"bg1"), before1) << line;
        EXPECT_EQ(Stack(L"bg2"), before2) << line;
    }

    // A "." line whose effect failed leaves the parser free.
    test::SetPlayMode(true);
    Main().setParserState(ParserState::TRY_WAIT_CMDFIN);
    EXPECT_EQ(Run(L"shaderEffect bg1, bg2 broken 1000"), CommandResult::failed);
    EXPECT_NE(Main().getParserState(), ParserState::WAIT_CMDFIN);
    EXPECT_FALSE(log.Contains(L"FAILED CHECK"));
}

TEST_F(CmdHandlerShaderEffectGlTest, ASyncLineWaitsForTheFirstEffectOnlyAndEditModeFinishesAtOnce) {
    test::SetPlayMode(true);
    Main().setParserState(ParserState::TRY_WAIT_CMDFIN);
    ASSERT_EQ(Run(L"shaderEffect bg1, bg2 wave 1000"), CommandResult::success) << NHelper::WStringToUtf8(log.Text());
    EXPECT_EQ(Main().getParserState(), ParserState::WAIT_CMDFIN);
    ASSERT_TRUE(Effect(L"bg1"));
    ASSERT_TRUE(Effect(L"bg2"));
    EXPECT_TRUE(Effect(L"bg1")->sync_cmd);
    EXPECT_FALSE(Effect(L"bg2")->sync_cmd);
    EXPECT_LT(Effect(L"bg1")->TimePassedFraction(), 1.0f);
    EXPECT_FALSE(log.Contains(L"FAILED CHECK"));

    // Outside play the effect is at its end as soon as it is on, and releases its line.
    test::SetPlayMode(false);
    Main().setParserState(ParserState::TRY_WAIT_CMDFIN);
    ASSERT_EQ(Run(L"shaderEffect bg1 wave 1000"), CommandResult::success);
    EXPECT_FLOAT_EQ(Effect(L"bg1")->TimePassedFraction(), 1.0f);
    EXPECT_FALSE(Effect(L"bg1")->sync_cmd);
    EXPECT_NE(Main().getParserState(), ParserState::WAIT_CMDFIN);
}

TEST_F(CmdHandlerShaderEffectGlTest, AScriptLineInPlayFetchesTheShaderFileFirst) {
    test::SetPlayMode(true);
    parseType = 0;
    ASSERT_EQ(Run(L"shaderEffect bg1 wave 500"), CommandResult::wait_threaded_resource_fetch);
    EXPECT_TRUE(Stack(L"bg1").empty());
    test::WaitForFetches();
    ASSERT_EQ(Run(L"shaderEffect bg1 wave 500"), CommandResult::success);
    EXPECT_EQ(Stack(L"bg1").size(), 1u);
}

TEST_F(CmdHandlerShaderEffectGlTest, ShaderEffectAutoSetsOrClearsTheLayerEffect) {
    const auto Auto = [] { return Sys().display.shader_auto_applied.getCurVal(true); };
    ASSERT_EQ(Run(L"shaderEffectAuto 10 20 tint 300 0.5"), CommandResult::success);
    EXPECT_EQ(Auto().layer_min, 10);
    EXPECT_EQ(Auto().layer_max, 20);
    const auto* effect = dynamic_cast<const NShader_UserCustom*>(Auto().shader.get());
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->duration_ms, 300);
    EXPECT_EQ(effect->shader_vars, (Tokens{L"0.5"}));
    EXPECT_FALSE(effect->sync_cmd);

    ASSERT_EQ(Run(L"shaderEffectAuto none"), CommandResult::success);
    EXPECT_FALSE(Auto().shader);

    // Sorting by camera distance refuses a layer effect, but "none" still clears one.
    ASSERT_EQ(Run(L"shaderEffectAuto 1 2 tint"), CommandResult::success);
    Sys().display.object_sort_by_camera_z.getCurValForWrite() = true;
    log.Clear();
    EXPECT_EQ(Run(L"shaderEffectAuto 10 20 tint"), CommandResult::failed);
    EXPECT_TRUE(log.Contains(L"cannot use shaderEffectAuto when object_sort_by_camera_z true"));
    EXPECT_EQ(Auto().layer_max, 2);
    ASSERT_EQ(Run(L"shaderEffectAuto none"), CommandResult::success);
    EXPECT_FALSE(Auto().shader);
    Sys().display.object_sort_by_camera_z.getCurValForWrite() = false;

    struct Case {
        const wchar_t* line;
        CommandResult result;
    };
    const Case cases[] = {
        {L"shaderEffectAuto 10 20", CommandResult::invalid_tokens},
        {L"shaderEffectAuto 10", CommandResult::invalid_tokens},
        {L"shaderEffectAuto low 20 tint", CommandResult::invalid_tokens},
        {L"shaderEffectAuto 10 high tint", CommandResult::invalid_tokens},
        // An empty name clears the layer effect as well.
        {L"shaderEffectAuto 10 20 \"\"", CommandResult::invalid_tokens},
        {L"shaderEffectAuto 10 20 broken", CommandResult::failed},
    };
    for (const Case& c : cases) {
        const std::string line = NHelper::WStringToUtf8(c.line);
        ASSERT_EQ(Run(L"shaderEffectAuto 1 2 tint"), CommandResult::success);
        log.Clear();
        EXPECT_EQ(Run(c.line), c.result) << line;
        const bool cleared = std::wstring(c.line).ends_with(L"\"\"");
        EXPECT_EQ(Auto().shader == nullptr, cleared) << line;
        if (c.result == CommandResult::failed) {
            EXPECT_TRUE(log.Contains(L"Execute_shaderEffectAuto failed")) << line;
        }
    }
}

} // namespace
} // namespace kmr
