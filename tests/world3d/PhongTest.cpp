// The model shader's configuration, decided without a GL context: the printing of its flags,
// the configurations it refuses and the define blocks of its stages.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/diag.h"
#include "platform/gl.h"
#include "world3d/Phong.h"

namespace {

using kmr::Shaders::NPhong;
using Flag = NPhong::Flag;
using Flags = NPhong::Flags;

// Returns the whole text a Debug writes for the flags, with the newline that ends it. Nothing here
// streams that newline, so the tests add it to what they expect.
std::string Printed(Flags flags) {
    std::ostringstream out;
    {
        // The block ends the Debug's life before the string is read, so whatever it writes on
        // destruction is part of the result.
        kmr::platform::Debug debug{&out};
        debug << flags;
    }
    return out.str();
}

// The printed order is fixed and does not follow the order in which flags were joined:
// TextureTransformation | NormalTexture prints NormalTexture first. An empty set prints as
// Flags{}, and the bit 0x80000000 prints as its hexadecimal value instead of being dropped.
TEST(PhongFlags, PrintEachSetAsItsFlagsJoinedCompositesAsThemselves) {
    struct Case {
        Flags flags;
        const char* printed;
    };
    const Case cases[] = {
        {Flags{}, "Shaders::NPhong::Flags{}"},
        {Flag::AlphaMask, "Shaders::NPhong::Flag::AlphaMask"},
        {Flag::AmbientTexture | Flag::DiffuseTexture,
         "Shaders::NPhong::Flag::AmbientTexture|Shaders::NPhong::Flag::DiffuseTexture"},
        // A composite flag prints as itself, not as the flag it includes...
        {Flag::InstancedObjectId, "Shaders::NPhong::Flag::InstancedObjectId"},
        {Flag::InstancedTextureOffset, "Shaders::NPhong::Flag::InstancedTextureOffset"},
        // ...but the part alone prints as the part.
        {Flag::ObjectId, "Shaders::NPhong::Flag::ObjectId"},
        {Flag::TextureTransformation | Flag::NormalTexture,
         "Shaders::NPhong::Flag::NormalTexture|Shaders::NPhong::Flag::TextureTransformation"},
        {Flag::InstancedTransformation | Flag::VertexColor | Flag::SpecularTexture,
         "Shaders::NPhong::Flag::SpecularTexture|Shaders::NPhong::Flag::VertexColor|"
         "Shaders::NPhong::Flag::InstancedTransformation"},
        {Flags(0x80000000u), "Shaders::NPhong::Flag(0x80000000)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Printed(c.flags), std::string(c.printed) + "\n") << c.printed;

    // Two flags streamed into one Debug are separated by a space and share one closing newline,
    // unlike the | that joins the flags of one set.
    std::ostringstream out;
    {
        kmr::platform::Debug debug{&out};
        debug << Flag::DiffuseTexture << Flag::InstancedObjectId;
    }
    EXPECT_EQ(out.str(), "Shaders::NPhong::Flag::DiffuseTexture Shaders::NPhong::Flag::InstancedObjectId\n");
}

// Each refusal is decided from the configuration alone: the shader is invalid with the message
// and no GL object was made (there is no context here).
TEST(PhongConfiguration, RefusalsKeepTheirMessageBeforeAnyGlCall) {
    struct Case {
        Flags flags;
        std::uint32_t joints, perVertex, secondary;
        const char* message;
    };
    // Each joint case isolates one rule: 5 joints with 0 per vertex fails on the zero, 5 per
    // vertex exceeds the limit of 4, and 4 per vertex is accepted so that the 5 secondary ones are
    // what is refused.
    const Case cases[] = {
        {Flag::TextureTransformation, 0, 0, 0,
         "Shaders::NPhong: texture transformation enabled but the shader is not textured"},
        // The offset includes the transformation, and so needs a texture too.
        {Flag::InstancedTextureOffset, 0, 0, 0,
         "Shaders::NPhong: texture transformation enabled but the shader is not textured"},
        {Flags{}, 5, 0, 0,
         "Shaders::PhongGL::Configuration::setJointCount(): count has to be zero if per-vertex joint count is zero"},
        {Flags{}, 5, 5, 0,
         "Shaders::PhongGL::Configuration::setJointCount(): expected at most 4 per-vertex joints, got 5"},
        {Flags{}, 5, 4, 5,
         "Shaders::PhongGL::Configuration::setJointCount(): expected at most 4 secondary per-vertex joints, got 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(NPhong::ConfigurationError(c.flags, c.joints, c.perVertex, c.secondary), c.message);
        // The count is taken just before construction and compared while the shader still exists,
        // so programs left by other tests do not matter; only one kept by the refused shader would
        // change it.
        const std::size_t programs = kmr::platform::gl::liveNameCount(kmr::platform::gl::ObjectKind::Program);
        const NPhong shader(c.flags, 12, c.joints, c.perVertex, c.secondary);
        EXPECT_FALSE(shader.isValid());
        EXPECT_EQ(shader.errorMessage(), c.message);
        EXPECT_EQ(kmr::platform::gl::liveNameCount(kmr::platform::gl::ObjectKind::Program), programs);
    }

    // What the model buffer builds passes.
    for (const Flags flags : {Flags{}, Flags(Flag::DiffuseTexture), Flags(Flag::AmbientTexture),
                              Flag::DiffuseTexture | Flag::DynamicPerVertexJointCount}) {
        EXPECT_EQ(NPhong::ConfigurationError(flags, 0, 0, 0), "");
        // An empty string means accepted. 4 and 4 are the largest per-vertex counts allowed, so
        // this fails if the limit ever becomes exclusive.
        EXPECT_EQ(NPhong::ConfigurationError(flags, 35, 4, 4), "");
    }
    EXPECT_EQ(NPhong::ConfigurationError(Flag::TextureTransformation | Flag::NormalTexture, 0, 0, 0), "");
}

TEST(PhongConfiguration, DefineBlocksFollowTheFlagsInTheirFixedOrder) {
    EXPECT_EQ(NPhong::VertexDefines(Flags{}, 12, 0, 0, 0), "#define LIGHT_COUNT 12\n");
    // The location moves with the light count: 12 lights give 22 here and 3 lights give 13 below,
    // in both cases the count plus 10.
    EXPECT_EQ(NPhong::FragmentDefines(Flags{}, 12), "#define LIGHT_COUNT 12\n#define LIGHT_COLORS_LOCATION 22\n");

    // Diffuse and specular are left out and added only for the fragment stage below.
    // InstancedTextureOffset also brings in TEXTURE_TRANSFORMATION, and two textures still give a
    // single TEXTURED.
    const Flags all = Flag::AmbientTexture | Flag::NormalTexture | Flag::VertexColor | Flag::InstancedTextureOffset |
                      Flag::InstancedObjectId | Flag::InstancedTransformation | Flag::DynamicPerVertexJointCount |
                      Flag::AlphaMask;
    EXPECT_EQ(NPhong::VertexDefines(all, 0, 20, 4, 2),
              "#define TEXTURED\n#define NORMAL_TEXTURE\n#define VERTEX_COLOR\n#define TEXTURE_TRANSFORMATION\n"
              "#define LIGHT_COUNT 0\n#define INSTANCED_OBJECT_ID\n#define INSTANCED_TRANSFORMATION\n"
              "#define INSTANCED_TEXTURE_OFFSET\n#define JOINT_COUNT 20\n#define PER_VERTEX_JOINT_COUNT 4u\n"
              "#define SECONDARY_PER_VERTEX_JOINT_COUNT 2u\n#define DYNAMIC_PER_VERTEX_JOINT_COUNT\n");
    // The fragment block names each texture separately, and InstancedObjectId yields OBJECT_ID as
    // well, which the vertex block does not have.
    EXPECT_EQ(NPhong::FragmentDefines(all | Flag::DiffuseTexture | Flag::SpecularTexture, 3),
              "#define AMBIENT_TEXTURE\n#define DIFFUSE_TEXTURE\n#define SPECULAR_TEXTURE\n#define NORMAL_TEXTURE\n"
              "#define VERTEX_COLOR\n#define ALPHA_MASK\n#define OBJECT_ID\n#define INSTANCED_OBJECT_ID\n"
              "#define LIGHT_COUNT 3\n#define LIGHT_COLORS_LOCATION 13\n");
    // ObjectId alone is not the instanced id.
    EXPECT_EQ(NPhong::VertexDefines(Flag::ObjectId, 1, 0, 0, 0), "#define LIGHT_COUNT 1\n");
    // Joint count 0 with no per-vertex joints: no joint defines at all.
    EXPECT_EQ(NPhong::VertexDefines(Flags{}, 0, 0, 0, 0), "#define LIGHT_COUNT 0\n");
}

// Only the difference from the unskinned need is checked, so the base itself may change. 60 joints
// add 60 * 4 + 1 = 241 vectors, the 1 being added once and not per joint; one joint with the
// dynamic flag adds 4 + 1 + 1 = 6.
TEST(PhongConfiguration, VertexUniformNeedCountsFourVectorsPerJoint) {
    const std::uint32_t unskinned = NPhong::VertexUniformVectors(Flags{}, 12, 0);
    EXPECT_EQ(NPhong::VertexUniformVectors(Flags{}, 12, 60), unskinned + 60 * 4 + 1);
    EXPECT_EQ(NPhong::VertexUniformVectors(Flag::DynamicPerVertexJointCount, 12, 1), unskinned + 4 + 1 + 1);
}

} // namespace
