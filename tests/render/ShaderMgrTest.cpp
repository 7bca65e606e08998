// The shader manager without a GL context: it refuses to start, and names that are no
// built-in program never reach GL.

#include <sstream>

#include "platform/diag.h"
#include "render/RenderTestSupport.h"
#include "render/ShaderMgr.h"

namespace render_test {
namespace {

// Checks how CShaderMgr reports failure and that it then caches nothing, with an instance made for
// each test once the base fixture is up and destroyed before that goes down.
class ShaderMgrTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        kmr::CShaderMgr::CreateInstance();
    }
    void TearDown() override {
        kmr::CShaderMgr::DestroyInstance();
        RenderTest::TearDown();
    }
    static kmr::CShaderMgr& Shaders() { return kmr::CShaderMgr::GetInstance(); }
};

TEST_F(ShaderMgrTest, WithoutAnEs3ContextInitSaysSoAndBuildsNothing) {
    std::ostringstream errors;
    // Sends error output into the stream compared below; it has to be in place before Init runs.
    kmr::platform::Error redirect{&errors};
    EXPECT_FALSE(Shaders().Init());
    EXPECT_EQ(errors.str(), "glsl required version OpenGL ES 3.0 is not supported\n");
    EXPECT_EQ(Shaders().GetCachedCount(), 0u);
}

TEST_F(ShaderMgrTest, AnUnknownNameIsAFailedCheckAndAnEmptyProgram) {
    for (const wchar_t* name : {L"vn_alphaMask", L"", L"../vn_NShader_GlyphImpl"}) {
        // Cleared for each name, so a failed check left by the previous name cannot satisfy this
        // one.
        log.Clear();
        EXPECT_EQ(Shaders().loadShader(name), nullptr) << NHelper::WStringToUtf8(name);
        EXPECT_TRUE(log.Contains(L"FAILED CHECK: resource")) << NHelper::WStringToUtf8(name);
        EXPECT_EQ(Shaders().GetCachedCount(), 0u);
    }
}

} // namespace
} // namespace render_test
