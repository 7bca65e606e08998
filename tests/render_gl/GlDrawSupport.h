#pragma once
// Drawing straight into the hidden 64 x 64 test window: small textures made from rows of
// colours, a quad that fills the window, and the window's pixels read back from the top left;
// and a stand-in mask object for the masked drawers.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Colour.h"
#include "platform/gl.h"
#include "platform/glmesh.h"
#include "platform/glprogram.h"
#include "platform/gltexture.h"
#include "platform/image.h"
#include "render/RenderMgr.h"
#include "render/SpriteAnimationCtrl.h"
#include "scene/Colour.h"
#include "scene/Renderable.h"
#include "scene/StateObj.h"
#include "scene/Transform.h"

namespace kmr::test {

namespace gl = platform::gl;

inline constexpr platform::Vector2i kTestWindow{64, 64};

struct Rgba {
    std::uint8_t r, g, b, a;
};

// An RGBA texture `width` texels wide whose rows are given from the top; sampled nearest, so
// every texel shows as it is.
inline gl::Texture2D MakeTexture(int width, std::initializer_list<std::vector<Rgba>> rows_from_top) {
    const int height = static_cast<int>(rows_from_top.size());
    platform::Image image(platform::PixelFormat::RGBA8, {width, height}, 1);
    int row = height - 1;  // image rows are bottom-up
    for (const std::vector<Rgba>& texels : rows_from_top) {
        for (int x = 0; x < width; ++x) {
            const Rgba& t = texels[static_cast<std::size_t>(x)];
            std::uint8_t* p = image.data().data() + (static_cast<std::size_t>(row) * width + x) * 4;
            p[0] = t.r;
            p[1] = t.g;
            p[2] = t.b;
            p[3] = t.a;
        }
        --row;
    }
    gl::Texture2D texture = gl::Texture2D::fromImage(image);
    texture.setMinificationFilter(gl::SamplerFilter::Nearest).setMagnificationFilter(gl::SamplerFilter::Nearest);
    return texture;
}

inline gl::Texture2D MakeSolidTexture(Rgba colour) { return MakeTexture(1, {{colour}}); }

// One-channel coverage, as glyph textures are stored.
inline gl::Texture2D MakeCoverageTexture(std::uint8_t coverage) {
    platform::Image image(platform::PixelFormat::R8, {1, 1}, 1);
    image.data()[0] = coverage;
    return gl::Texture2D::fromImage(image);
}

// A quad over the whole window with identity matrices. Image quads have v = 1 at the window's
// top; glyph quads carry their rows top-down (v = 0 at the top).
inline gl::Mesh MakeWindowQuad(bool v_down = false) {
    const float top = v_down ? 0.0f : 1.0f;
    const float bottom = 1.0f - top;
    const float vertices[] = {-1, -1, 0, 0, bottom, 1, -1, 0, 1, bottom, -1, 1, 0, 0, top, 1, 1, 0, 1, top};
    gl::Buffer buffer;
    buffer.setData(std::span<const float>(vertices), gl::BufferUsage::StaticDraw);
    gl::Mesh mesh(gl::MeshPrimitive::TriangleStrip);
    mesh.addVertexBuffer(std::move(buffer), 3, true).setCount(4);
    return mesh;
}

// Clears the window and leaves fragments to land in the picture as written, alpha included.
// With a render manager about, that goes through its blend cache (one-zero blending writes as
// no blending does): switching blending off behind it would make its next SetBlendMode of the
// mode it last set a no-op, and a test's second draw would come out unblended.
inline void ClearWindow(Rgba colour) {
    gl::bindDefaultFramebuffer();
    gl::setViewport({0, 0}, kTestWindow);
    if (CRenderMgr::Exists()) {
        CRenderMgr::GetInstance().SetBlendMode(kBlendModeReplace);
    } else {
        gl::setBlending(false);
    }
    gl::setClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
    gl::clear(gl::ClearColor | gl::ClearDepth);
}

class WindowPixels {
public:
    WindowPixels() : _image(gl::readPixels({0, 0}, kTestWindow)) {}
    // x from the left, y from the top.
    CoreMath::Colour At(int x, int y) const {
        const std::uint8_t* p =
            _image.data().data() + (static_cast<std::size_t>(kTestWindow.y - 1 - y) * kTestWindow.x + x) * 4;
        return CoreMath::Colour(p[0], p[1], p[2], p[3]);
    }
    // Whether any pixel within `reach` of (x, y) has the colour: lines may land a pixel off.
    bool Near(int x, int y, const CoreMath::Colour& colour, int reach = 1) const {
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                if (At(x + dx, y + dy) == colour) return true;
            }
        }
        return false;
    }

private:
    platform::Image _image;
};

// A mask object as the renderer sees one: a picture, a place, a colour.
struct sMaskProbe : NState_Abstract {
    sMaskProbe() {
        AddComponent<CRenderable>();
        AddComponent<CSpriteAnimationCtrl>();
        AddComponent<CTransform>();
        AddComponent<CColour>();
    }
};
class NMaskProbe : public StateObj<sMaskProbe> {
public:
    explicit NMaskProbe(std::wstring name) : StateObj(NType::mask, std::move(name)) {}
};

} // namespace kmr::test
