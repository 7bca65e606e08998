/*
 * Runs GL_VERSION texts through the parser and compares the major and minor numbers, or their
 * absence, with the expected ones.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/gl.h"

using kmr::platform::gl::parseEsVersion;

// The renderer needs ES 3.0 and reads it from GL_VERSION, whose text differs per driver and
// browser.
TEST(GlVersionTest, ParsesEsVersionTexts) {
    struct Case {
        const char* text;
        bool es;
        int major;
        int minor;
    };
    // The desktop text and the bare WebGL one carry numbers too, yet must give no version.
    const Case cases[] = {
        {"OpenGL ES 3.2 Mesa 22.3.6", true, 3, 2},
        {"OpenGL ES 3.0 (WebGL 2.0 (OpenGL ES 3.0 Chromium))", true, 3, 0},
        {"OpenGL ES 2.0 (WebGL 1.0 (OpenGL ES 2.0 Chromium))", true, 2, 0},
        {"4.6 (Core Profile) Mesa 22.3.6", false, 0, 0},
        {"WebGL 2.0", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto version = parseEsVersion(c.text);
        ASSERT_EQ(version.has_value(), c.es) << c.text;
        // Rows without a version have nothing more to compare.
        if (!version) continue;
        EXPECT_EQ(version->major, c.major) << c.text;
        EXPECT_EQ(version->minor, c.minor) << c.text;
    }
}
