// Image names that commands expand themselves: a variable whose value still holds braces names
// the file written with those braces, both in what the line fetches and in what it then shows.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/FetchingWorld.h"
#include "commands/TextCommandWorld.h"
#include "objects/MouseCursor.h"
#include "render/SpriteAnimationCtrl.h"
#include "render/Texture.h"

namespace kmr::test {
namespace {

class ImageNameTest : public FetchingWorld<TextCommandWorld> {
protected:
    void SetUp() override {
        FetchingWorld::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        CoreHelper::Entities().pMouseCursor = NCursor::Create();
        MakeBox();
    }

    static const CSpriteAnimationCtrl* Picture(const NObjPtr& obj) {
        return obj ? obj->GetAbstractState(NStateGetMethod::CURRENT).FindComponent<CSpriteAnimationCtrl>() : nullptr;
    }
};

TEST_F(ImageNameTest, AValueHoldingBracesNamesItsOwnFileWhenFetchedAndShown) {
    struct Case {
        const wchar_t* prefix;  // of the two files and the variable's value
        std::vector<std::vector<std::wstring>> lines;
        // The object whose picture the lines leave; null when they only fetch.
        std::function<NObjPtr()> shown;
    };
    const Case cases[] = {
        {L"s",
         {{L"animationSheet", L"run", L"1", L"{{part}}.png", L"2", L"2", L"0", L"0", L"horizontal", L"3", L"100"},
          {L"cg", L"pic", L"run", L"0", L"0", L"0"}},
         [] { return Find(L"pic"); }},
        {L"a",
         {{L"animation", L"flip", L"1", L"{{part}}.png", L"100"}, {L"cg", L"pic2", L"flip", L"0", L"0", L"0"}},
         [] { return Find(L"pic2"); }},
        {L"c", {{L"mouseCursor", L"{{part}}.png"}}, [] { return CoreHelper::Entities().pMouseCursor; }},
        {L"w", {{L"textWaitIcon", L"{{part}}.png", L"10", L"5"}},
         [] { return State().waitIcons.empty() ? nullptr : State().waitIcons[0].icon; }},
        {L"p", {{L"preLoad", L"/images/{{part}}.png"}}, nullptr},
        {L"b", {{L"bg", L"back", L"{{part}}.png"}}, [] { return Find(L"back"); }},
        {L"g", {{L"cg", L"fore", L"{{part}}.png", L"0", L"0", L"0"}}, [] { return Find(L"fore"); }},
        {L"m", {{L"mask", L"veil", L"{{part}}.png", L"0", L"0", L"0", L"{{part}}.png"}}, [] { return Find(L"veil"); }},
        // Cuts that fit the file with braces only.
        {L"n",
         {{L"ninecg", L"nine", L"{{part}}.png", L"0", L"0", L"0", L"1", L"5", L"1", L"2", L"6", L"2"}},
         [] { return Find(L"nine"); }},
        {L"f", {{L"flow_cg", L"flow", L"{{part}}.png", L"0", L"0", L"0", L"10"}}, [] { return Find(L"flow"); }},
        // A pair at threshold 0 replaces the base picture, so the file with braces is shown.
        {L"s",
         {{L"sound_cg", L"talk", L"plain.png", L"0", L"0", L"0", L"voice1", L"100", L"0", L"{{part}}.png", L"50",
           L"plain.png"}},
         [] { return Find(L"talk"); }},
        {L"e",
         {{L"particleMaker", L"sparks", L"{{part}}.png", L"0", L"0", L"0", L"100", L"200", L"5"}},
         [] { return Find(L"sparks"); }},
        // A picture swapped at once, and one faded into another through a rule.
        {L"r", {{L"cg", L"swapped", L"plain.png", L"0", L"0", L"0"}, {L"image", L"swapped", L"{{part}}.png"}},
         [] { return Find(L"swapped"); }},
        {L"t",
         {{L"cg", L"blended", L"plain.png", L"0", L"0", L"0"},
          {L"image", L"blended", L"{{part}}.png", L"400", L"{{part}}.png"}},
         nullptr},
    };
    ASSERT_EQ(Run(L"var n = 1"), CommandResult::success);
    // A picture of the size of the files with braces, for the lines that change what one shows.
    WriteImage("plain.png", 6, 2);
    // Lines read from a script in play mode: each image is fetched before it is used.
    SetPlayMode(true);
    parseType = 0;
    for (const Case& c : cases) {
        const std::wstring prefix = c.prefix;
        SCOPED_TRACE(NHelper::WStringToUtf8(c.lines.front().front()));
        // Sizes tell the two files apart; only the one with braces holds the sheet's three cells.
        WriteImage(NHelper::WStringToUtf8(prefix) + "{{n}}.png", 6, 2);
        WriteImage(NHelper::WStringToUtf8(prefix) + "1.png", 4, 4);
        ASSERT_EQ(Run(L"var part = \"" + prefix + L"{\" + \"{n}\" + \"}\""), CommandResult::success);
        ASSERT_EQ(Value(L"part"), prefix + L"{{n}}");

        for (const std::vector<std::wstring>& tokens : c.lines) {
            EXPECT_EQ(RunFetching(tokens), CommandResult::success) << log.Text();
        }
        EXPECT_TRUE(Pooled(prefix + L"{{n}}.png"));
        EXPECT_FALSE(Pooled(prefix + L"1.png"));
        if (!c.shown) continue;
        const CSpriteAnimationCtrl* picture = Picture(c.shown());
        EXPECT_TRUE(picture && picture->_texture);
        if (picture && picture->_texture) {
            EXPECT_EQ(picture->_texture->getSize(), (CoreMath::Vector2<int>{6, 2}));
        }
    }
    // An animation's name is shown from its definition, not fetched as a file of that name (a
    // fresh cursor: the one above shows a picture of another size).
    CoreHelper::Entities().pMouseCursor = NCursor::Create();
    for (const std::vector<std::wstring>& tokens :
         {std::vector<std::wstring>{L"mouseCursor", L"run"}, {L"textWaitIcon", L"run", L"10", L"5"}}) {
        EXPECT_EQ(RunFetching(tokens), CommandResult::success) << NHelper::WStringToUtf8(tokens[0]) << log.Text();
    }
    EXPECT_EQ(Picture(CoreHelper::Entities().pMouseCursor)->GetAnimName(), L"run");
}

} // namespace
} // namespace kmr::test
