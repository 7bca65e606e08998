// Cube maps and sky boxes drawn for real: each picture on its face, the filtering that follows
// the image quality, and the sky box's tint.

#include <GLES3/gl3.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/Skybox.h"
#include "platform/glmesh.h"
#include "platform/glprogram.h"
#include "platform/gltexture.h"
#include "render/TextureCube.h"
#include "render_gl/GlDrawSupport.h"
#include "render_gl/PictureObjectGlWorld.h"
#include "scene/Colour.h"
#include "state/AssetVars.h"

namespace kmr {
namespace {

// Fills the window with the cube map's colour in one direction.
class DirectionProgram : public platform::gl::Program {
public:
    // The vertex shader passes positions straight through, so the mesh drawn with it must already
    // be in clip space.
    DirectionProgram() {
        ok = build(
            "layout(location = 0) in vec3 position;\nvoid main() { gl_Position = vec4(position, 1.0); }\n",
            "precision mediump float;\nuniform samplerCube cube;\nuniform vec3 direction;\nout vec4 FragColor;\n"
            "void main() { FragColor = texture(cube, direction); }\n");
        // Unit 0 matches the cube->bind(0) calls in the tests.
        setUniform(uniformLocation("cube"), 0);
    }
    // The direction is the same for the whole draw, so the window gets one colour and a single
    // pixel is enough to check it.
    void setDirection(float x, float y, float z) { setUniform(uniformLocation("direction"), platform::gl::Vec3{x, y, z}); }
    bool ok = false;
};

class CubeMapGlTest : public test::PictureObjectGlWorld {
protected:
    void SetUp() override {
        PictureObjectGlWorld::SetUp();
        if (HasFatalFailure()) return;
        for (std::size_t face = 0; face < kFaces.size(); ++face) WriteSolid(kFaces[face].file, 2, 2, kFaces[face].colour);
        WriteSolid("white.png", 2, 2, Colour(255, 255, 255, 255));
    }
    std::shared_ptr<NSkybox> Sky() {
        // The pictures go in as -Y, +Y, +Z, -Z, -X, +X, the order of kFaces. GL numbers its faces
        // from +X, so the sky box has to map one order to the other, and a mix-up shows as a wrong
        // colour.
        return NSkybox::Create(L"vn_skybox", L"ny.png", L"py.png", L"pz.png", L"nz.png", L"nx.png", L"px.png");
    }
    std::shared_ptr<NSkybox> WhiteSky() {
        return NSkybox::Create(L"vn_skybox", L"white.png", L"white.png", L"white.png", L"white.png", L"white.png",
                               L"white.png");
    }

    struct FaceCase {
        const char* file;
        Colour colour;
        float x, y, z;  // the direction that looks at the face
    };
    // Each direction lies along one axis and so meets the middle of its face, away from the seams.
    // The six colours all differ, so any two swapped faces are noticed.
    const std::array<FaceCase, 6> kFaces{{
        {"ny.png", Colour(255, 0, 0, 255), 0, -1, 0},
        {"py.png", Colour(0, 255, 0, 255), 0, 1, 0},
        {"pz.png", Colour(0, 0, 255, 255), 0, 0, 1},
        {"nz.png", Colour(255, 255, 0, 255), 0, 0, -1},
        {"nx.png", Colour(0, 255, 255, 255), -1, 0, 0},
        {"px.png", Colour(255, 0, 255, 255), 1, 0, 0},
    }};
};

TEST_F(CubeMapGlTest, EachPictureLooksOutFromItsFace) {
    const auto sky = Sky();
    ASSERT_TRUE(sky);
    // A plain pointer into the sky's cube texture, so sky has to stay alive for as long as it is
    // used.
    platform::gl::CubeMapTexture* cube = sky->GetTextureCube()->getTextureToRender();
    ASSERT_TRUE(cube);
    DirectionProgram program;
    ASSERT_TRUE(program.ok) << program.log();
    platform::gl::Mesh quad = test::MakeWindowQuad();
    for (const FaceCase& face : kFaces) {
        // None of the face colours is black, so a draw that left the window untouched would fail
        // the comparison.
        test::ClearWindow({0, 0, 0, 255});
        cube->bind(0);
        program.setDirection(face.x, face.y, face.z);
        quad.draw(program);
        ExpectColour(test::WindowPixels().At(32, 32), face.colour, face.file);
    }
}

TEST_F(CubeMapGlTest, AnRgbFaceAmongRgbaFacesUploadsWithItsColour) {
    // Black without an alpha channel on the +X face: it must come out opaque.
    WriteData("Images/rgb.png", Png(platform::PixelFormat::RGB8, 2, 2, std::vector<std::uint8_t>(12, 0)));
    const auto sky = NSkybox::Create(L"vn_skybox", L"ny.png", L"py.png", L"pz.png", L"nz.png", L"nx.png", L"rgb.png");
    ASSERT_TRUE(sky);
    platform::gl::CubeMapTexture* cube = sky->GetTextureCube()->getTextureToRender();
    ASSERT_TRUE(cube);
    // The upload has run by now, so a face whose format GL refused would have left an error
    // waiting here.
    EXPECT_TRUE(platform::gl::drainErrors().empty());
    DirectionProgram program;
    platform::gl::Mesh quad = test::MakeWindowQuad();
    // Cleared to white, so the black expected below can only come from the draw.
    test::ClearWindow({255, 255, 255, 255});
    cube->bind(0);
    program.setDirection(1, 0, 0);
    quad.draw(program);
    ExpectColour(test::WindowPixels().At(32, 32), Colour(0, 0, 0, 255), "+X");
}

TEST_F(CubeMapGlTest, TheCubeMapIsBuiltAgainWithNearestFilteringWhenTheQualityTurnsZero) {
    const auto sky = Sky();
    ASSERT_TRUE(sky);
    const auto filters = [](platform::gl::CubeMapTexture* cube) {
        // glGetTexParameteriv answers for the texture bound at the time, so the cube has to be
        // bound before the queries.
        cube->bind(0);
        GLint mag = 0;
        GLint min = 0;
        glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, &mag);
        glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, &min);
        return std::pair<GLint, GLint>(mag, min);
    };
    TextureCube& textures = *sky->GetTextureCube();
    platform::gl::CubeMapTexture* smooth = textures.getTextureToRender();
    ASSERT_TRUE(smooth);
    EXPECT_EQ(filters(smooth), std::make_pair(GLint{GL_LINEAR}, GLint{GL_LINEAR_MIPMAP_LINEAR}));
    // Kept as a number, because building the cube map again may destroy the object smooth points
    // to.
    const std::uint32_t smooth_id = smooth->id();
    EXPECT_EQ(textures.getTextureToRender(), smooth);  // kept while the quality stays

    Sys().assets.imageDefaultQuality.getCurValForWrite() = ImageQuality{0};
    // Nothing tells the cube map about the new setting; it is compared on this call, which then
    // builds a new texture.
    platform::gl::CubeMapTexture* nearest = textures.getTextureToRender();
    ASSERT_TRUE(nearest);
    EXPECT_FALSE(textures.isSmooth());
    EXPECT_NE(nearest->id(), smooth_id);
    EXPECT_EQ(filters(nearest), std::make_pair(GLint{GL_NEAREST}, GLint{GL_NEAREST_MIPMAP_NEAREST}));
}

TEST_F(CubeMapGlTest, AGreySkyBoxDarkensEvenlyAndAtAlphaZeroDrawsNothing) {
    const auto sky = WhiteSky();
    ASSERT_TRUE(sky);
    struct Case {
        const char* name;
        Colour tint;
        Colour expected;
    };
    // A tint scales the white faces, so grey gives 255 * 128 / 255 = 128. At alpha 0 the expected
    // colour is the opaque black of the clear.
    const Case cases[] = {
        {"white", Colour(255, 255, 255, 255), Colour(255, 255, 255, 255)},
        {"grey", Colour(128, 128, 128, 255), Colour(128, 128, 128, 255)},
        {"alpha 0", Colour(255, 255, 255, 0), Colour(0, 0, 0, 255)},
    };
    for (const Case& c : cases) {
        Component<CColour>(*sky).SetColour(c.tint);
        Clear(Colour(0, 0, 0, 255));
        sky->Draw();
        const Pixels pixels;
        // The middle and three points near the edges look in different directions, so a tint that
        // was uneven across the view would show in at least one of them.
        for (const auto& [x, y] : {std::pair{1, 1}, std::pair{32, 32}, std::pair{62, 5}, std::pair{10, 60}}) {
            ExpectColour(pixels.At(x, y), c.expected, std::string(c.name) + " at " + std::to_string(x) + "," +
                                                          std::to_string(y));
        }
    }
}

} // namespace
} // namespace kmr
