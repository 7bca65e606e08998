// The backlog drawn for real: after scrolling, the render pass lays the page out into the
// formatting textbox, which shows it, and only the voice buttons of voiced rows are drawn.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "objects/Button.h"
#include "render_gl/PictureObjectGlWorld.h"
#include "scene/ObjHelper.h"
#include "scene/ObjMgr.h"
#include "scene/Transform.h"
#include "text/Backlog.h"
#include "text/TextTestSupport.h"
#include "text/TextFrame.h"
#include "text/Textbox.h"

namespace kmr::test {
namespace {

const CoreMath::Colour kRed{255, 0, 0, 255};
const CoreMath::Colour kGreen{0, 255, 0, 255};

class BacklogGlTest : public PictureObjectGlWorld {
protected:
    void SetUp() override {
        PictureObjectGlWorld::SetUp();
        if (HasFatalFailure()) return;
        if (!text_test::HaveDejaVu()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        CoreHelper::CoreVars().gameplaymode = true;
        SceneLineContext().gameplaymode = true;
        SceneLineContext().gamemode_triggerline = 1;
        CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        // What the core's start-up installs; the backlog itself installs nothing.
        InstallBacklogOperations();
        SetBacklogVoiceButtonMaker(&NButton::MakeBacklogVoiceButton);
        for (const char* name : {"up.png", "over.png", "down.png"}) WriteSolid(name, 6, 6, kGreen);

        font = text_test::LoadDejaVu();
        ASSERT_NE(font, nullptr);
        // 12 px letters on 18 px rows: three rows per page.
        textbox = std::make_shared<NTextbox>(NType::textbox, L"blog", 40, 54);
        sTextbox& state = textbox->GetState(NStateGetMethod::CURRENT);
        state.default_face.setFont(font);
        state.default_face.setFontSize(12);
        state.default_face.setFillColor({kRed, 1.0f, kRed});
        state.FindComponent<CTransform>()->SetPositionXY({4.0f, 4.0f});
        ASSERT_TRUE(CObjMgr::GetInstance().AddToEntities(textbox));
    }
    void TearDown() override {
        textbox.reset();
        font.reset();
        if (CObjMgr::Exists()) CObjMgr::DestroyInstance();
        CoreHelper::CoreVars().gameplaymode = false;
        PictureObjectGlWorld::TearDown();
    }

    static NBacklog& Backlog() { return dynamic_cast<NBacklog&>(*Ents().pBacklog); }
    // Pixels of the colour in the box of the target.
    static int Count(const Pixels& pixels, const CoreMath::Colour& colour, int x0, int y0, int x1, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) count += pixels.At(x, y) == colour ? 1 : 0;
        }
        return count;
    }
    Pixels Frame() {
        Clear(CoreMath::Colour(0, 0, 0, 255));
        // As the core's draw: the waiting page is laid out and the text readied before the
        // frame, which only reads them.
        PrepareTextForFrame();
        CRenderMgr::GetInstance().RenderEntities();
        return Pixels();
    }

    std::shared_ptr<Font> font;
    std::shared_ptr<NTextbox> textbox;
};

TEST_F(BacklogGlTest, AfterScrollingThePageShowsAndOnlyVoicedRowsHaveButtons) {
    UIBasicRes resources;
    resources.image_untouched = L"up.png";
    resources.image_touched = L"over.png";
    resources.image_clicked = L"down.png";
    ASSERT_TRUE(Backlog().SetTextboxForFormatting(textbox));
    ASSERT_TRUE(Backlog().Init(resources));
    ASSERT_EQ(Backlog().GetMaxLinesInView(), 3);

    // Six rows of one solid block each; the fifth (row 4) has a voice.
    CoreHelper::ReadingVars().backlog_new_page_prefix.getCurValForWrite() = L"\\n";
    for (int i = 0; i < 6; ++i) {
        if (i == 4) Backlog().AddPendingVoice({L"/voice/four.ogg", L"", L""});
        ASSERT_TRUE(Backlog().pushNewLine(i % 2 == 0 ? L"\u2588" : L"\u2588\u2588", true));
    }
    // Nothing shows while the backlog is closed.
    Backlog().Update();
    Pixels pixels = Frame();
    EXPECT_EQ(Count(pixels, kRed, 0, 0, kSize, kSize), 0);

    Backlog().scrollBacklog(-1, true);  // rows 3 to 5
    Backlog().Update();
    pixels = Frame();
    EXPECT_EQ(textbox->GetState(NStateGetMethod::CURRENT).text, L"\u2588\u2588\n\u2588\n\u2588\u2588");
    // Each of the three rows shows its blocks (a block reaches a little past its row's bottom).
    for (int row = 0; row < 3; ++row) {
        EXPECT_GT(Count(pixels, kRed, 0, 4 + row * 18, kSize, 4 + (row + 1) * 18), 0) << row;
    }
    EXPECT_GT(Count(pixels, kGreen, 0, 0, kSize, kSize), 0) << "the voiced row's button";

    // The page of rows 0 to 2 has no voice: no button.
    Backlog().scrollBacklog(-3, true);
    Backlog().Update();
    pixels = Frame();
    EXPECT_EQ(textbox->GetState(NStateGetMethod::CURRENT).text, L"\u2588\n\u2588\u2588\n\u2588");
    EXPECT_GT(Count(pixels, kRed, 0, 0, kSize, kSize), 0);
    EXPECT_EQ(Count(pixels, kGreen, 0, 0, kSize, kSize), 0);
}

} // namespace
} // namespace kmr::test
