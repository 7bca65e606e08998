// The rule image of fadein, fadeout, screenIn and screenOut named by a variable whose value still
// holds braces: the line fetches, loads and draws with the file written with those braces.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/FetchingWorld.h"
#include "commands_gl/CommandGlWorld.h"
#include "render/ShaderFadeAlphaTex.h"
#include "scene/ShaderCtrl.h"

namespace kmr {
namespace {

class FadeRuleNameGlTest : public test::FetchingWorld<test::CommandGlWorld> {
protected:
    void SetUp() override {
        FetchingWorld::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        WriteSolid("plain.png", 16, 16, CoreMath::Colour(255, 0, 0, 255));
        ASSERT_EQ(Run(L"cg in plain.png 24 24 0"), CommandResult::success);
        ASSERT_EQ(Run(L"cg out plain.png 24 24 0"), CommandResult::success);
        ASSERT_EQ(Run(L"var n = 1"), CommandResult::success);
    }

    static const NShader_FadeAlphaTex* ObjectFade(const wchar_t* name) {
        const auto& stack = Current(Find(name)).GetComponent<CShaderCtrl>()->GetShaderList();
        return stack.empty() ? nullptr : dynamic_cast<const NShader_FadeAlphaTex*>(stack.back().get());
    }
    static const NShader_FadeAlphaTex* ScreenFade() {
        const CShaderCtrl* post = CRenderMgr::GetInstance().GetPostShaders();
        if (!post || post->GetShaderList().empty()) return nullptr;
        return dynamic_cast<const NShader_FadeAlphaTex*>(post->GetShaderList().back().get());
    }
};

TEST_F(FadeRuleNameGlTest, ARuleNamedByAValueHoldingBracesIsTheFileWithThoseBraces) {
    struct Case {
        const wchar_t* prefix;  // of the two rule files and the variable's value
        std::vector<std::wstring> tokens;
        const NShader_FadeAlphaTex* (*fade)();
    };
    const Case cases[] = {
        {L"i", {L"fadein", L"in", L"300", L"{{rule}}.png"}, [] { return ObjectFade(L"in"); }},
        {L"o", {L"fadeout", L"out", L"300", L"{{rule}}.png"}, [] { return ObjectFade(L"out"); }},
        {L"s", {L"screenIn", L"300", L"{{rule}}.png"}, &ScreenFade},
        {L"t", {L"screenOut", L"300", L"{{rule}}.png"}, &ScreenFade},
    };
    // Lines read from a script in play mode: each rule is fetched before it is used.
    test::SetPlayMode(true);
    parseType = 0;
    for (const Case& c : cases) {
        const std::wstring prefix = c.prefix;
        SCOPED_TRACE(NHelper::WStringToUtf8(c.tokens.front()));
        WriteSolid(NHelper::WStringToUtf8(prefix) + "{{n}}.png", 16, 16, CoreMath::Colour(128, 0, 0, 255));
        WriteSolid(NHelper::WStringToUtf8(prefix) + "1.png", 4, 4, CoreMath::Colour(128, 0, 0, 255));
        ASSERT_EQ(Run(L"var rule = \"" + prefix + L"{\" + \"{n}\" + \"}\""), CommandResult::success);
        ASSERT_EQ(Value(L"rule"), prefix + L"{{n}}");

        Main().setParserState(ParserState::PARSE_CONT);
        CParserMgr::GetInstance().SetParserIndex(0);  // the main parser is parsing this line
        EXPECT_EQ(RunFetching(c.tokens), CommandResult::success) << log.Text();
        const NShader_FadeAlphaTex* fade = c.fade();
        ASSERT_TRUE(fade);
        EXPECT_EQ(fade->alpha_texture_name_in_images, prefix + L"{{n}}.png");
        // Drawing binds the rule again through the texture cache.
        DrawOnBlack({Find(L"in"), Find(L"out")});
        EXPECT_TRUE(Pooled(prefix + L"{{n}}.png"));
        EXPECT_FALSE(Pooled(prefix + L"1.png"));
    }
}

} // namespace
} // namespace kmr
