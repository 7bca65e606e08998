// The stand-alone game's window on a real X server shows a box of its back buffer alone, the rest
// of the window keeping what the last swap showed: a text reveal's frames are shown that way.

#include <chrono>
#include <thread>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>

#include "platform/app.h"
#include "platform/gl.h"

namespace kmr::test {
namespace {

namespace gl = platform::gl;

struct Counts {
    int red = 0;
    int green = 0;
};

// The red and green pixels of the whole screen (the rest of Xvfb's screen is black).
Counts CountShown() {
    Counts counts;
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb pixel = shot.pixel(x, y) & 0xFFFFFF;
            if (pixel == 0xFF0000) ++counts.red;
            if (pixel == 0x00FF00) ++counts.green;
        }
    }
    return counts;
}

// Waits until the screen shows `green` green pixels (another client's drawing reaches the server
// in its own time), at most two seconds; the counts last seen.
Counts WaitForGreen(int green) {
    Counts counts;
    for (int i = 0; i < 40; ++i) {
        QCoreApplication::processEvents();
        counts = CountShown();
        if (counts.green == green) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return counts;
}

void ClearBackBuffer(float red, float green) {
    gl::bindDefaultFramebuffer();
    gl::setClearColor(red, green, 0.0f, 1.0f);
    gl::clear(gl::ClearColor);
}

TEST(GameWindowPartTest, ABoxOfTheBackBufferIsShownAloneAndTheRestKeepsTheLastSwap) {
    platform::Application app;
    platform::WindowConfig config;
    config.title = "part";
    config.size = {64, 48};
    ASSERT_TRUE(app.tryCreate(config, {})) << app.lastError();
    if (!app.canPresentRegion()) GTEST_SKIP() << "this X server's GLX cannot copy part of a back buffer";
    const platform::Vector2i size = app.framebufferSize();
    gl::setViewport({0, 0}, size);

    ClearBackBuffer(1.0f, 0.0f);
    app.swapBuffers();
    const Counts swapped = WaitForGreen(0);
    EXPECT_EQ(swapped.red, size.x * size.y);

    // The whole back buffer turns green; only the box is shown.
    ClearBackBuffer(0.0f, 1.0f);
    app.presentRegion({8, 8}, {16, 8});
    const Counts shown = WaitForGreen(16 * 8);
    EXPECT_EQ(shown.green, 16 * 8);
    EXPECT_EQ(shown.red, size.x * size.y - 16 * 8);
}

} // namespace
} // namespace kmr::test
