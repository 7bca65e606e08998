#pragma once
// The command world of the handler tests on the shared GL context: the render manager's 64 x 64
// off-screen target, a 2D camera of that size, the shader and buffer managers and a fake clock;
// helpers to write pictures into the project, tick, draw objects on black and read pixels back.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commands/ObjectCommandWorld.h"
#include "runtime/Clock.h"
#include "runtime/TimeMgr.h"
#include "platform/gl.h"
#include "platform/image.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "render/ShaderMgr.h"
#include "support/GlContext.h"
#include "support/GlEnvironment.h"
#include "text/Textbox.h"
#include "world3d/CameraMgr.h"

namespace kmr::test {

// The target's pixels, x from the left and y from the top.
class GlFrame {
public:
    static constexpr int kSize = 64;
    GlFrame() : _image(platform::gl::readPixels({0, 0}, {kSize, kSize})) {}
    CoreMath::Colour At(int x, int y) const {
        const std::uint8_t* p = _image.data().data() + (static_cast<std::size_t>(kSize - 1 - y) * kSize + x) * 4;
        return CoreMath::Colour(p[0], p[1], p[2], p[3]);
    }

private:
    platform::Image _image;
};

class CommandGlWorld : public ObjectCommandWorld {
protected:
    static constexpr int kSize = GlFrame::kSize;

    void SetUp() override {
        ObjectCommandWorld::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(kmr_test::SharedGlContext::instance().makeCurrent());
        platform::gl::resetState();
        platform::gl::drainErrors();
        _nowNs = 1'000'000'000;
        SetClockSource([] { return _nowNs; });
        CTimeMgr::CreateInstance();
        CCameraMgr::CreateInstance(CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        CCameraMgr::GetInstance().setBackbufferSize({kSize, kSize});
        CCameraMgr::GetInstance().UpdateMatrices();
        CShaderMgr::CreateInstance();
        ASSERT_TRUE(CShaderMgr::GetInstance().Init());
        CBufferMgr::CreateInstance();
        CRenderMgr::CreateInstance();
        ASSERT_TRUE(CRenderMgr::GetInstance().Init(kSize, kSize));
    }
    void TearDown() override {
        CRenderMgr::DestroyInstance();
        CBufferMgr::DestroyInstance();
        CShaderMgr::DestroyInstance();
        CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        CoreHelper::Entities().pCamera.reset();
        CTimeMgr::DestroyInstance();
        SetClockSource({});
        ObjectCommandWorld::TearDown();
        platform::gl::drainDeletionQueue();
    }

    // A picture under Images/ whose pixel (x, y from the top) the function gives.
    void WritePicture(const std::string& name, int width, int height,
                      const std::function<CoreMath::Colour(int, int)>& at) {
        platform::Image image(platform::PixelFormat::RGBA8, {width, height}, 1);
        for (int y = 0; y < height; ++y) {
            auto row = image.row(height - 1 - y);  // rows are stored bottom-up
            for (int x = 0; x < width; ++x) {
                const CoreMath::Colour c = at(x, y);
                row[x * 4 + 0] = static_cast<std::uint8_t>(c.r);
                row[x * 4 + 1] = static_cast<std::uint8_t>(c.g);
                row[x * 4 + 2] = static_cast<std::uint8_t>(c.b);
                row[x * 4 + 3] = static_cast<std::uint8_t>(c.a);
            }
        }
        const std::vector<std::uint8_t> png = platform::encodePng(image);
        const auto path = log.Root() / "read" / "Data" / "Images" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    }
    void WriteSolid(const std::string& name, int width, int height, const CoreMath::Colour& colour) {
        WritePicture(name, width, height, [&colour](int, int) { return colour; });
    }

    // One update tick of `ms` on the fake clock.
    static void Tick(double ms) {
        _nowNs += static_cast<std::int64_t>(ms * 1'000'000.0);
        CTimeMgr::GetInstance().AddUpdateFrame();
    }

    // The objects drawn in order on black; the target stays bound for reading.
    static void DrawOnBlack(const std::vector<NObjPtr>& objects) {
        CRenderMgr& render = CRenderMgr::GetInstance();
        render.BindForRendering();
        platform::gl::setClearColor(0, 0, 0, 1);
        platform::gl::clear(platform::gl::ClearColor | platform::gl::ClearDepth);
        render.SetBlendMode(kBlendModeNormal);
        for (const NObjPtr& obj : objects) {
            // What the core does before each frame.
            if (auto* textbox = dynamic_cast<NTextbox*>(obj.get())) textbox->PrepareFrame();
            obj->Draw();
        }
        render.BindForRendering();
    }
    // The centre pixel of the target.
    static CoreMath::Colour CentrePixel() {
        const platform::Image frame = platform::gl::readPixels({kSize / 2, kSize / 2}, {1, 1});
        const std::uint8_t* p = frame.data().data();
        return CoreMath::Colour(p[0], p[1], p[2], p[3]);
    }

private:
    static inline std::int64_t _nowNs = 0;
};

} // namespace kmr::test
