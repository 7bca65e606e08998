// A table scene run headless by the real core in play mode on a fake clock: its line comes from
// a CSV text table, and when the script switches the column the line on screen changes language.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/AppServices.h"
#include "core/CoreMgr.h"
#include "core/NovelWorld.h"
#include "foundation/StreamLoadMgr.h"
#include "scene/ObjHelper.h"
#include "script/ParserMgr.h"
#include "text/Textbox.h"

using namespace kmr;

namespace {

constexpr std::int32_t kKeySpace = 32;

class TextTableEndToEndTest : public test::NovelWorld {
protected:
    void SetUp() override {
        NovelWorld::SetUp();
        CopyIntoProject(std::filesystem::path(KMR_TEST_DATA_DIR) / "texttable");
        if (!AddDejaVuFont()) GTEST_SKIP() << "fonts-dejavu-core is missing";
    }

    static std::shared_ptr<NTextbox> Box() { return std::dynamic_pointer_cast<NTextbox>(getObjWithName(L"box")); }
    static std::wstring Shown() {
        const auto box = Box();
        return box ? box->GetState(NStateGetMethod::CURRENT).text : L"<no textbox>";
    }
};

TEST_F(TextTableEndToEndTest, SwitchingTheColumnChangesTheLanguageOnScreen) {
    ASSERT_TRUE(StartEngine(kStandalone));
    Settle(20);
    // The table's first row waits for the reader.
    EXPECT_EQ(Shown(), L"Good morning") << Logged();
    EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_FIN);

    // Nothing draws headless, so the reveal ends only at the first press; the second reads on.
    Tap(kKeySpace, 20);
    EXPECT_EQ(Shown(), L"Good morning");
    Tap(kKeySpace, 20);
    // The column switch re-read the shown row at once; the continuation came in the new column.
    EXPECT_EQ(Shown(), L"Bonjour et bienvenue") << Logged();
    EXPECT_EQ(MainParser().getParserState(), ParserState::PARSE_FIN);
    EXPECT_TRUE(checks.Empty()) << checks.Text();
}

} // namespace
