// The renderer status check with the pending errors supplied by the test, the letterbox and the
// presentation camera, and the render manager's state that needs no context.

#include <glm/vec4.hpp>

#include "render/Presentation.h"
#include "render/RenderTestSupport.h"
#include "render/RendererStatus.h"
#include "render/ResourceRelease.h"
#include "scene/Shader.h"

namespace render_test {
namespace {

using Error = kmr::platform::gl::Error;

// The list lives as long as the process, and tests set the errors the next check will find by
// assigning through this reference.
std::vector<Error>& Pending() {
    static std::vector<Error> pending;
    return pending;
}
// The exchange hands over the errors and leaves the list empty, so a test can tell from an emptied
// list that a check asked for errors at all.
std::vector<Error> TakePending() { return std::exchange(Pending(), {}); }

class RendererStatusTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        kmr::SetRendererErrorSource(&TakePending);
    }
    void TearDown() override {
        // The source and the list are both shared by the whole process, so errors that no check
        // took would otherwise carry over into the next test.
        kmr::SetRendererErrorSource(nullptr);
        Pending().clear();
        RenderTest::TearDown();
    }
    int Count(std::wstring_view part) {
        const std::wstring text = log.Text();
        int count = 0;
        // The search resumes one character after the last hit, and the running total covers
        // everything logged since the last Clear().
        for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
};

TEST_F(RendererStatusTest, EachPendingKindIsOneReportNamingTheCallersPlace) {
    struct Case {
        std::vector<Error> pending;
        bool expected;
        int reports;
    };
    const Case cases[] = {
        {{}, true, 0},
        {{Error::InvalidEnum, Error::InvalidOperation}, false, 2},
    };
    for (const Case& c : cases) {
        // Count() reads the whole log, so reports from an earlier case would be added to this one.
        log.Clear();
        Pending() = c.pending;
        EXPECT_EQ(kmr::KMR_CHECK_RENDERER_STATUS_IMPL("Drawer.cpp", 77), c.expected);
        EXPECT_EQ(Count(L"FAILED CHECK: false"), c.reports);
        EXPECT_EQ(Count(L"LINE: 77"), c.reports);
    }
    // The log is cleared only at the start of a round, so it still holds the reports of the last
    // case. That case must stay the one with errors.
    EXPECT_TRUE(log.Contains(L"GL::Renderer::Error::InvalidOperation"));
    EXPECT_TRUE(log.Contains(L"FILE: Drawer.cpp"));
}

TEST_F(RendererStatusTest, OutOfMemoryWarnsAndReleasesUnusedResourcesOnce) {
    std::vector<bool> releases;
    // The callback writes to `releases` by reference, so the vector is declared first and outlives
    // the releaser.
    const kmr::ResourceReleaser releaser(kmr::ReleaseOrder::textures, [&](bool force) { releases.push_back(force); });
    Pending() = {Error::OutOfMemory};
    EXPECT_FALSE(kmr::KMR_CHECK_RENDERER_STATUS_IMPL("Drawer.cpp", 5));
    EXPECT_EQ(Count(L"FAILED CHECK: false"), 1);
    EXPECT_EQ(Count(L"attempting to release unused resources"), 1);
    // A single entry shows that one release ran for the one error, and its value false shows that
    // it was the unforced kind.
    EXPECT_EQ(releases, (std::vector<bool>{false}));
}

TEST_F(RendererStatusTest, TheToolModeCheckLooksOnlyInToolMode) {
    for (int mode : {1, 2, 3}) {
        kmr::CoreHelper::CoreVars().runMode = mode;
        Pending() = {Error::InvalidValue};
        kmr::CheckRendererStatus("Drawer.cpp", 9);
        // The list is the probe here: TakePending empties it only when the check asks, so an error
        // still pending in modes 1 and 2 means the check never looked.
        EXPECT_EQ(Pending().empty(), mode == 3) << mode;
    }
}

TEST(LetterboxTest, ScaleAndTruncatedOffset) {
    struct Case {
        kmr::platform::Vector2i window;
        float scale;
        int x, y;
    };
    // The smaller of the two axis ratios sets the scale. For 1000x1000 it is 1000/1280 = 0.78125,
    // so the picture is 562.5 high and the bar is (1000 - 562.5) / 2 = 218.75, cut to 218. For
    // 2000x720 the height limits the scale to 1 and the side bars are (2000 - 1280) / 2 = 360.
    const Case cases[] = {
        {{1920, 1080}, 1.5f, 0, 0},
        {{1000, 1000}, 0.78125f, 0, 218},
        {{1280, 720}, 1.0f, 0, 0},
        {{2000, 720}, 1.0f, 360, 0},
    };
    for (const Case& c : cases) {
        const kmr::Letterbox box = kmr::ComputeLetterbox(c.window, {1280, 720});
        EXPECT_FLOAT_EQ(box.scale, c.scale) << c.window.x << "x" << c.window.y;
        EXPECT_EQ(box.offset_x, c.x);
        EXPECT_EQ(box.offset_y, c.y);
    }
}

TEST(LetterboxTest, WindowPixelsMapTopLeftToTheClipCorner) {
    // Window y grows downwards and clip y upwards, so the projection must flip y: pixel (0, 0)
    // lands on (-1, 1).
    const glm::mat4 pv = kmr::WindowPixelProjection({1000, 800});
    const glm::vec4 top_left = pv * glm::vec4(0, 0, 0, 1);
    const glm::vec4 bottom_right = pv * glm::vec4(1000, 800, 0, 1);
    EXPECT_FLOAT_EQ(top_left.x, -1.0f);
    EXPECT_FLOAT_EQ(top_left.y, 1.0f);
    EXPECT_FLOAT_EQ(bottom_right.x, 1.0f);
    EXPECT_FLOAT_EQ(bottom_right.y, -1.0f);
    // The picture's corners land on the letterbox: (0, 218) and (1000, 781.25) in window pixels.
    const glm::mat4 m = kmr::PresentationMatrix({1000, 1000}, {1280, 720});
    const glm::vec4 corner = m * glm::vec4(0, 0, 0, 1);
    const glm::vec4 far_corner = m * glm::vec4(1280, 720, 0, 1);
    EXPECT_NEAR(corner.x, -1.0f, 1e-6);
    EXPECT_NEAR(corner.y, 1.0f - 2.0f * 218.0f / 1000.0f, 1e-6);
    EXPECT_NEAR(far_corner.x, 1.0f, 1e-6);
    // The lower edge is the truncated offset plus the scaled height, 218 + 562.5 = 780.5 pixels,
    // which is about -0.561 in clip space.
    EXPECT_NEAR(far_corner.y, 1.0f - 2.0f * (218.0f + 562.5f) / 1000.0f, 1e-5);
}

TEST_F(RendererStatusTest, PostShaderAndRenderCountNeedNoContext) {
    EXPECT_FALSE(Render().AddPostShader(nullptr, {}));
    EXPECT_TRUE(log.Contains(L"AddPostShader: shader is null"));
    // An effect without a program is held but never presented with.
    EXPECT_TRUE(Render().AddPostShader(std::make_shared<kmr::NShader>(L"no_program"), {}));
    // Adding succeeded, yet this stays false, so a caller can't take a true result from
    // AddPostShader to mean that there is an effect to present with.
    EXPECT_FALSE(Render().HasPostShaders());
    EXPECT_FALSE(Render().UpdatePostShaders());

    Render().AddRenderCount(L"face");
    Render().AddRenderCount(L"face");
    Render().AddRenderCount(L"other");
    EXPECT_EQ(Render().GetRenderCount(), 3);
    EXPECT_EQ(Render().GetRenderCountsByLabel().at(L"face"), 2);
    // Rendering starts the counts afresh, both the total and the labels. No object was added to
    // the scene, so nothing is counted again afterwards.
    Render().RenderEntities();
    EXPECT_EQ(Render().GetRenderCount(), 0);
    EXPECT_TRUE(Render().GetRenderCountsByLabel().empty());
}

} // namespace
} // namespace render_test
