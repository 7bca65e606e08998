// glTF binaries read into plain records. The fixtures are written by the reader's own writer
// (binary, in memory), with PNG pictures from the platform's encoder.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/diag.h"
#include "platform/image.h"
#include "platform/model.h"
#include "support/GltfBuilder.h"

namespace {

namespace model = kmr::platform::model;
using kmr::platform::Image;
using kmr::platform::PixelFormat;

using kmr::test::AddData;
using kmr::test::AddMesh;
using kmr::test::AddNode;
using kmr::test::AddScene;
using kmr::test::GltfBuilder;

// The diagnostic lines written while it lives.
struct DiagCapture {
    // The streams must stay declared before the three redirects. Members are built in this order
    // and destroyed in reverse, so each redirect finds its stream alive for its whole life. A test
    // must create this before the import whose lines it wants to read.
    std::ostringstream debug, warning, error;
    kmr::platform::Debug d{&debug};
    kmr::platform::Warning w{&warning};
    kmr::platform::Error e{&error};
};

bool Import(const GltfBuilder& builder, model::ModelImport& out, const model::ExternalFileReader& reader = {}) {
    // The model goes through real file bytes, so the writer and the reader both take part. The
    // path is only a name for messages; the data comes from memory.
    const std::vector<std::uint8_t> bytes = builder.Glb();
    return model::importGltfBinary(bytes, "/models/test.glb", reader, out);
}

TEST(GltfImport, TexturesKeepTheirPicturesAndSamplersGreyIsSpreadOut) {
    GltfBuilder b;
    tinygltf::Sampler nearestClamped;
    nearestClamped.magFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
    nearestClamped.minFilter = TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR;
    nearestClamped.wrapS = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
    nearestClamped.wrapT = TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT;
    b.gltf.samplers.push_back(nearestClamped);
    // This texture names no sampler, so it shows the defaults further down. The next one uses
    // sampler 0, the one built above.
    b.AddTexture(b.AddImage(3, 100));
    b.AddTexture(b.AddImage(4, 150), 0);
    b.AddTexture(b.AddImage(1, 200));
    b.AddTexture(b.AddImage(2, 50));
    b.AddTexture(7);  // no such image
    model::ModelImport imported;
    DiagCapture diag;
    ASSERT_TRUE(Import(b, imported));
    // The texture with the missing image still takes a slot. Slots match the file's texture
    // indices, so dropping one would shift the references of materials to the later ones.
    ASSERT_EQ(imported.textures.size(), 5u);

    struct Case {
        PixelFormat format;
        std::uint8_t first;
    };
    // The rows follow the order of the textures, with 3, 4, 1 and 2 channels. RGB and RGBA keep
    // their format, while grey and grey with alpha both become RGBA8, the grey value landing in
    // the first byte.
    const Case cases[] = {{PixelFormat::RGB8, 100}, {PixelFormat::RGBA8, 150}, {PixelFormat::RGBA8, 200}, {PixelFormat::RGBA8, 50}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(imported.textures[i]);
        EXPECT_EQ(imported.textures[i]->image.format(), cases[i].format);
        EXPECT_EQ(imported.textures[i]->image.size().x, 2);
        EXPECT_EQ(imported.textures[i]->image.data()[0], cases[i].first);
    }
    // Grey alpha keeps its alpha.
    EXPECT_EQ(imported.textures[3]->image.data()[3], 50);
    EXPECT_FALSE(imported.textures[4]);
    EXPECT_NE(diag.warning.str().find("Cannot load texture image, skipping"), std::string::npos);

    // With no sampler given, filtering is linear throughout and the picture repeats.
    const model::TextureRecord& defaults = *imported.textures[0];
    EXPECT_EQ(defaults.magnification, model::Filter::Linear);
    EXPECT_EQ(defaults.minification, model::Filter::Linear);
    EXPECT_EQ(defaults.mipmap, model::MipmapMode::Linear);
    EXPECT_EQ(defaults.wrapX, model::Wrapping::Repeat);
    const model::TextureRecord& sampled = *imported.textures[1];
    EXPECT_EQ(sampled.magnification, model::Filter::Nearest);
    // The one glTF constant NEAREST_MIPMAP_LINEAR is split in two: nearest within a level, linear
    // between levels. Mixing up the halves would fail here or on the next check.
    EXPECT_EQ(sampled.minification, model::Filter::Nearest);
    EXPECT_EQ(sampled.mipmap, model::MipmapMode::Linear);
    EXPECT_EQ(sampled.wrapX, model::Wrapping::ClampToEdge);
    EXPECT_EQ(sampled.wrapY, model::Wrapping::MirroredRepeat);
}

TEST(GltfImport, MaterialsGiveTheirPhongViewUnlessTheirTexturesDisagree) {
    GltfBuilder b;
    const int texture = b.AddTexture(b.AddImage(3, 10));
    // References such as this one point into the model's material list. Each is finished with
    // before the next AddMaterial, because a growing vector can move its elements and leave the
    // reference dangling.
    tinygltf::Material& plain = b.AddMaterial("plain");
    plain.pbrMetallicRoughness.baseColorFactor = {0.5, 0.25, 1.0, 0.75};
    plain.doubleSided = true;
    // Its only texture samples the second set: drawn with that set.
    b.AddMaterial("second set").pbrMetallicRoughness.baseColorTexture.index = texture;
    // Reached by index because no reference was kept; this is the second material added.
    b.gltf.materials[1].pbrMetallicRoughness.baseColorTexture.texCoord = 1;
    tinygltf::Material& textured = b.AddMaterial("textured");
    textured.pbrMetallicRoughness.baseColorTexture.index = texture;
    textured.normalTexture.index = texture;
    // The base colour uses the plain coordinates and the emissive texture moves them by 0.5. A
    // mesh record carries one set of coordinates, so the two cannot both be served and the
    // material is refused.
    tinygltf::Material& shifted = b.AddMaterial("shifted");
    shifted.pbrMetallicRoughness.baseColorTexture.index = texture;
    shifted.emissiveTexture.index = texture;
    tinygltf::Value::Object offset;
    offset["offset"] = tinygltf::Value(tinygltf::Value::Array{tinygltf::Value(0.5), tinygltf::Value(0.0)});
    shifted.emissiveTexture.extensions["KHR_texture_transform"] = tinygltf::Value(offset);
    // Two textures of one material on two sets: one set of coordinates cannot serve both.
    tinygltf::Material& twoSets = b.AddMaterial("two sets");
    // Base colour stays on set 0 while the normal map asks for set 1. Compare "second set", which
    // is kept because its single texture has nothing to disagree with.
    twoSets.pbrMetallicRoughness.baseColorTexture.index = texture;
    twoSets.normalTexture.index = texture;
    twoSets.normalTexture.texCoord = 1;

    model::ModelImport imported;
    DiagCapture diag;
    ASSERT_TRUE(Import(b, imported));
    // Refused materials leave empty slots, so the indices used by primitives still point at the
    // right material.
    ASSERT_EQ(imported.materials.size(), 5u);
    ASSERT_TRUE(imported.materials[0]);
    EXPECT_FLOAT_EQ(imported.materials[0]->diffuseColor[1], 0.25f);
    EXPECT_FLOAT_EQ(imported.materials[0]->diffuseColor[3], 0.75f);
    // -1 stands for no texture, since 0 is a valid index.
    EXPECT_EQ(imported.materials[0]->diffuseTexture, -1);
    EXPECT_TRUE(imported.materials[0]->doubleSided);
    ASSERT_TRUE(imported.materials[1]);
    EXPECT_EQ(imported.materials[1]->textureCoordinateSet, 1);
    EXPECT_EQ(imported.materials[0]->textureCoordinateSet, 0);
    ASSERT_TRUE(imported.materials[2]);
    EXPECT_EQ(imported.materials[2]->diffuseTexture, texture);
    // No colour factor was set on this material, so it gets glTF's default of 1, which leaves the
    // texture's colours unchanged.
    EXPECT_FLOAT_EQ(imported.materials[2]->diffuseColor[0], 1.0f);
    EXPECT_FALSE(imported.materials[3]);
    EXPECT_FALSE(imported.materials[4]);
    // The count includes the two materials that are refused afterwards.
    EXPECT_NE(diag.debug.str().find("Loading 5 materials\n"), std::string::npos) << diag.debug.str();
    EXPECT_EQ(diag.warning.str().find("Cannot load material 1"), std::string::npos) << diag.warning.str();
    EXPECT_NE(diag.warning.str().find("Cannot load material 3 shifted\n"), std::string::npos) << diag.warning.str();
    EXPECT_NE(diag.warning.str().find("Cannot load material 4 two sets\n"), std::string::npos) << diag.warning.str();
}

TEST(GltfImport, SkinsKeepTheirJointsAndInverseBindMatricesAndAreCounted) {
    GltfBuilder b;
    // The first skin has matrices and the second has none, so one import covers both ways of
    // filling the inverse bind matrices.
    b.AddSkin(20, true);
    b.AddSkin(35, false);
    model::ModelImport imported;
    DiagCapture diag;
    ASSERT_TRUE(Import(b, imported));
    ASSERT_EQ(imported.skins.size(), 2u);
    ASSERT_TRUE(imported.skins[0] && imported.skins[1]);
    EXPECT_EQ(imported.skins[0]->joints.size(), 20u);
    ASSERT_EQ(imported.skins[0]->inverseBindMatrices.size(), 20u);
    // Element 12 is the x translation of a column-major matrix. The fixture gives matrix 7 the
    // value 7 there, so a wrong offset or stride between matrices would show up.
    EXPECT_EQ(imported.skins[0]->inverseBindMatrices[7][12], 7.0f);
    // Without matrices in the file, the importer makes one identity matrix for each of the 35
    // joints, so code that uses a skin can index both lists alike.
    EXPECT_EQ(imported.skins[1]->inverseBindMatrices.size(), 35u);
    EXPECT_EQ(imported.skins[1]->inverseBindMatrices[3][0], 1.0f) << "identity without matrices";
    // 20 + 35 gives the total of 55, and 35 is the larger of the two.
    EXPECT_NE(diag.debug.str().find("Loaded 2 skins with 55 joints in total and at most 35 joints per skin\n"),
              std::string::npos)
        << diag.debug.str();
}

// A skin whose matrices cannot be read safely is skipped; nothing is read out of bounds.
TEST(GltfImport, ASkinWithAnAccessorThatCannotBeReadSafelyIsSkipped) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one damages
        // an otherwise valid model in a single respect, so a refusal can be put down to that
        // change.
        void (*spoil)(tinygltf::Model&);
    };
    // Accessor 0 holds three 4x4 float matrices, 3 * 64 = 192 bytes. A count of 1000 would need
    // 64000 bytes, an offset of 4096 starts beyond the end, and a stride of 16 is less than one
    // 64-byte matrix. The extra joint makes four joints for three matrices.
    const Case cases[] = {
        {"count past the buffer", [](tinygltf::Model& m) { m.accessors[0].count = 1000; }},
        {"offset past the view", [](tinygltf::Model& m) { m.accessors[0].byteOffset = 4096; }},
        {"stride below the element", [](tinygltf::Model& m) { m.bufferViews[0].byteStride = 16; }},
        {"wrong type", [](tinygltf::Model& m) { m.accessors[0].type = TINYGLTF_TYPE_VEC4; }},
        {"wrong component type", [](tinygltf::Model& m) { m.accessors[0].componentType = TINYGLTF_COMPONENT_TYPE_SHORT; }},
        {"fewer matrices than joints", [](tinygltf::Model& m) { m.skins[0].joints.push_back(5); }},
        {"sparse", [](tinygltf::Model& m) {
             // The sparse block is filled in with existing buffer views, so that it is the sparse
             // storage itself that gets refused and not a dangling index.
             m.accessors[0].sparse.isSparse = true;
             m.accessors[0].sparse.count = 1;
             m.accessors[0].sparse.indices.bufferView = 0;
             m.accessors[0].sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
             m.accessors[0].sparse.values.bufferView = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder b;
        b.AddSkin(3, true);
        // Must come after AddSkin, which creates the accessor, view and skin that the lambdas
        // index without checking.
        c.spoil(b.gltf);
        model::ModelImport imported;
        DiagCapture diag;
        const bool loaded = Import(b, imported);
        if (!loaded) continue;  // refused by the reader itself: nothing read either
        // One bad skin does not fail the import: its slot stays empty and a warning names it.
        ASSERT_EQ(imported.skins.size(), 1u);
        EXPECT_FALSE(imported.skins[0]);
        EXPECT_NE(diag.warning.str().find("Cannot load 3D skin 0"), std::string::npos) << diag.warning.str();
    }
}

TEST(GltfImport, AnimationsAreOnlyCounted) {
    GltfBuilder b;
    // The channels below target node 0, so a node has to exist.
    b.gltf.nodes.emplace_back();
    b.gltf.nodes.back().name = "moved";  // an empty node would be written as null
    const float times[] = {0.0f, 1.0f};
    const float moves[] = {0, 0, 0, 1, 2, 3};
    // The key times are the sampler's input and the moves its output: two keys, from (0, 0, 0) at
    // 0 s to (1, 2, 3) at 1 s.
    const int input = b.AddAccessor(b.AddView(times, sizeof(times)), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 2);
    const int output = b.AddAccessor(b.AddView(moves, sizeof(moves)), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 2);
    // Both animations share the two accessors; for the count they only need to be separate
    // entries.
    for (int i = 0; i < 2; ++i) {
        tinygltf::Animation animation;
        tinygltf::AnimationSampler sampler;
        sampler.input = input;
        sampler.output = output;
        animation.samplers.push_back(sampler);
        tinygltf::AnimationChannel channel;
        channel.sampler = 0;
        channel.target_node = 0;
        channel.target_path = "translation";
        animation.channels.push_back(channel);
        b.gltf.animations.push_back(animation);
    }
    model::ModelImport imported;
    DiagCapture diag;
    ASSERT_TRUE(Import(b, imported)) << diag.error.str();
    EXPECT_EQ(imported.animationCount, 2u);
    EXPECT_NE(diag.debug.str().find("Importing the first animation out of 2\n"), std::string::npos) << diag.debug.str();
}

TEST(GltfImport, RefusesWhatIsNoGltfBinaryOrRequiresAnUnknownExtension) {
    GltfBuilder b;
    b.AddTexture(b.AddImage(3, 1));
    const std::vector<std::uint8_t> good = b.Glb();
    std::vector<std::vector<std::uint8_t>> inputs;
    // An empty input: there is not even a header to read.
    inputs.emplace_back();
    inputs.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    // Just the 12-byte file header, whose length field still claims the whole file.
    inputs.emplace_back(good.begin(), good.begin() + 12);
    std::vector<std::uint8_t> random(512);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The top byte of
    // the state is used because the low bits of such a generator repeat after short periods.
    std::uint32_t state = 12345;
    for (auto& byte : random) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    inputs.push_back(random);
    std::vector<std::uint8_t> magic = random;
    // A valid start and version 2 followed by noise, so the input passes a check of the first 8
    // bytes and has to be caught by the lengths or chunks after them.
    std::memcpy(magic.data(), "glTF\x02\0\0\0", 8);
    inputs.push_back(magic);
    // A binary chunk whose length counts its own 8-byte header: it would end 8 bytes past the file.
    std::vector<std::uint8_t> longChunk = good;
    std::uint32_t jsonLength;
    std::memcpy(&jsonLength, longChunk.data() + 12, 4);
    // The JSON starts at byte 20, and the binary chunk's own header takes 8 bytes after it. With
    // 1000 bytes in all and 400 of JSON, 572 bytes of data remain, but this writes 580.
    const std::uint32_t binaryLength = static_cast<std::uint32_t>(longChunk.size()) - 20 - jsonLength;
    std::memcpy(longChunk.data() + 20 + jsonLength, &binaryLength, 4);
    inputs.push_back(longChunk);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        model::ModelImport imported;
        DiagCapture diag;
        // The message must name the file, as it is what tells the user which model failed.
        EXPECT_FALSE(model::importGltfBinary(inputs[i], "/models/bad.glb", {}, imported)) << i;
        EXPECT_NE(diag.error.str().find("/models/bad.glb"), std::string::npos) << i;
    }

    // One supported and one unsupported extension: the message must name only the second.
    b.gltf.extensionsRequired = {"KHR_texture_transform", "KHR_draco_mesh_compression"};
    b.gltf.extensionsUsed = b.gltf.extensionsRequired;
    model::ModelImport imported;
    {
        DiagCapture diag;
        EXPECT_FALSE(Import(b, imported));
        EXPECT_NE(diag.error.str().find("it requires extension KHR_draco_mesh_compression, which is not supported"),
                  std::string::npos)
            << diag.error.str();
    }
    // Draco stays listed in extensionsUsed, and the import now succeeds. Only a required extension
    // can refuse a file; one that is merely used cannot.
    b.gltf.extensionsRequired = {"KHR_texture_transform"};
    DiagCapture diag;
    EXPECT_TRUE(Import(b, imported));
}

// A glTF binary container by hand: its version word and its JSON text, padded to four bytes.
std::vector<std::uint8_t> Container(std::uint32_t version, std::string json, std::uint32_t contentFormat) {
    while (json.size() % 4 != 0) json += ' ';
    // 20 bytes hold five 32-bit words: the 12-byte file header and the 8 bytes that come before
    // the JSON.
    std::vector<std::uint8_t> bytes(20);
    // The lengths count the padding: a text of 57 characters is padded to 60, so the third word is
    // 80 and the fourth 60. Spaces serve as padding because JSON allows them after the closing
    // brace. The fifth word is left to the caller, as the two container versions use it
    // differently.
    const std::uint32_t words[] = {0x46546C67u, version, static_cast<std::uint32_t>(20 + json.size()),
                                   static_cast<std::uint32_t>(json.size()), contentFormat};
    std::memcpy(bytes.data(), words, sizeof words);
    bytes.insert(bytes.end(), json.begin(), json.end());
    return bytes;
}

TEST(GltfImport, FilesOfAnotherFormatAreRefusedWithWhatTheyAreAndWhatIsRead) {
    // glTF 1.0 keeps its scenes in an object keyed by name, where 2.0 uses an array. A reader that
    // parsed this as 2.0 would complain about the structure and not say which version it met.
    const std::string text1 = R"({"asset": {"version": "1.0"}, "scene": "main", "scenes": {"main": {"nodes": []}}})";
    const std::string text2 = R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": []}]})";
    // A Draco-compressed primitive: its attribute accessors have no data of their own.
    const std::string draco =
        R"({"asset": {"version": "2.0"}, "extensionsUsed": ["KHR_draco_mesh_compression"],)"
        R"( "extensionsRequired": ["KHR_draco_mesh_compression"], "accessors": [{"componentType": 5126, "count": 3,)"
        R"( "type": "VEC3"}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "extensions":)"
        R"( {"KHR_draco_mesh_compression": {"bufferView": 0, "attributes": {"POSITION": 0}}}}]}]})";
    // Gives the bare text without a container, as in a .gltf file or any other JSON file.
    const auto bytesOf = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // The container version and the version inside the JSON are judged separately, hence the 2.0
    // container holding 1.0 content. The 1.0 text begins with a line break and spaces, so
    // recognising JSON must skip leading white space. The Draco file must be refused for its
    // extension and not for its accessor without data.
    const Case cases[] = {
        {"glTF 1.0 binary", Container(1, text1, 0),
         ": it is a glTF 1.0 binary file; only glTF 2.0 binary (.glb) is read\n"},
        {"another container version", Container(3, text2, 0x4E4F534Au),
         ": it is a glTF binary file of container version 3; only glTF 2.0 binary (.glb) is read\n"},
        {"a 2.0 container holding glTF 1.0", Container(2, text1, 0x4E4F534Au),
         ": it is a glTF binary file whose content is glTF 1.0; only glTF 2.0 binary (.glb) is read\n"},
        {"glTF 1.0 text", bytesOf("\n  " + text1),
         ": it is a glTF 1.0 text (JSON) file; only glTF 2.0 binary (.glb) is read\n"},
        {"glTF 2.0 text", bytesOf(text2), ": it is a glTF 2.0 text (JSON) file; only glTF 2.0 binary (.glb) is read\n"},
        {"other JSON", bytesOf(R"({"tiles": []})"), ": it is a JSON text file; only glTF 2.0 binary (.glb) is read\n"},
        {"Draco-compressed", Container(2, draco, 0x4E4F534Au),
         ": it requires extension KHR_draco_mesh_compression, which is not supported\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::ModelImport imported;
        DiagCapture diag;
        EXPECT_FALSE(model::importGltfBinary(c.bytes, "/models/other.glb", {}, imported));
        // Compares the whole error output and not just a part of it, so a second error line, such
        // as one from the JSON parser, would fail the test too.
        EXPECT_EQ(diag.error.str(), std::string("Cannot import /models/other.glb ") + c.message);
    }
    // Two unknown extensions are named together.
    GltfBuilder b;
    // With two names the message changes to the plural, and the names come in the order listed
    // here.
    b.gltf.extensionsRequired = {"EXT_meshopt_compression", "KHR_draco_mesh_compression"};
    b.gltf.extensionsUsed = b.gltf.extensionsRequired;
    model::ModelImport imported;
    DiagCapture diag;
    EXPECT_FALSE(Import(b, imported));
    EXPECT_NE(diag.error.str().find(
                  "it requires extensions EXT_meshopt_compression, KHR_draco_mesh_compression, which are not supported\n"),
              std::string::npos)
        << diag.error.str();
}

TEST(GltfImport, ExternalFilesComeOnlyThroughTheReader) {
    GltfBuilder b;
    Image picture(PixelFormat::RGB8, {2, 2}, 1);
    // One value in every byte makes the picture easy to recognise after the PNG has been decoded.
    for (auto& byte : picture.data()) byte = 77;
    const std::vector<std::uint8_t> png = kmr::platform::encodePng(picture);
    tinygltf::Image external;
    external.uri = "tex/paint.png";
    b.gltf.images.push_back(external);
    b.AddTexture(0);

    std::vector<std::string> asked;
    // Records each request and answers with the PNG whatever the name, so no file on disk is
    // involved.
    const model::ExternalFileReader reader = [&](std::string_view uri) -> std::optional<std::string> {
        asked.emplace_back(uri);
        return std::string(png.begin(), png.end());
    };
    model::ModelImport imported;
    {
        DiagCapture diag;
        ASSERT_TRUE(Import(b, imported, reader)) << diag.error.str();
    }
    // Exactly one request is made, with the URI as it stands in the model. It is not joined to the
    // model's folder, so finding the file is up to the reader.
    EXPECT_EQ(asked, std::vector<std::string>{"tex/paint.png"});
    ASSERT_TRUE(imported.textures[0]);
    EXPECT_EQ(imported.textures[0]->image.data()[0], 77);

    // A reader that serves nothing leaves the texture out.
    DiagCapture diag;
    // The import as a whole still succeeds. The same record is used again and its slot held a
    // picture from the first import, so an empty slot here also shows that old results are
    // replaced.
    ASSERT_TRUE(Import(b, imported, [](std::string_view) { return std::optional<std::string>(); }));
    EXPECT_FALSE(imported.textures[0]);
}

// A buffer written inline as a "data:" URI is read from the file itself: the reader is never
// asked, and the data is as good as the binary chunk's.
TEST(GltfImport, DataUriBuffersAreDecodedWithoutTheReader) {
    GltfBuilder b;
    b.AddTexture(b.AddImage(3, 1));  // keeps buffer 0 in the binary chunk
    // The writer gives every buffer after the first a data URI.
    const std::vector<float> corners = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Nine floats make 36 bytes, copied as raw memory because the buffer holds bytes.
    tinygltf::Buffer inline_buffer;
    inline_buffer.data.resize(corners.size() * sizeof(float));
    std::memcpy(inline_buffer.data.data(), corners.data(), inline_buffer.data.size());
    b.gltf.buffers.push_back(inline_buffer);
    tinygltf::BufferView view;
    // Buffer 1 is the one just added; buffer 0 was created by the texture above. Without that
    // texture this index would be wrong and the data would go into the binary chunk.
    view.buffer = 1;
    view.byteLength = inline_buffer.data.size();
    b.gltf.bufferViews.push_back(view);
    const int positions = b.AddAccessor(static_cast<int>(b.gltf.bufferViews.size() - 1), TINYGLTF_COMPONENT_TYPE_FLOAT,
                                        TINYGLTF_TYPE_VEC3, 3);
    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = positions;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(primitive);
    b.gltf.meshes.push_back(mesh);

    const std::vector<std::uint8_t> bytes = b.Glb();
    // Checks the fixture itself: if the writer put the buffer elsewhere, the rest of the test
    // would pass without touching a data URI.
    ASSERT_NE(std::string(bytes.begin(), bytes.end()).find("\"uri\":\"data:"), std::string::npos);
    bool asked = false;
    model::ModelImport imported;
    DiagCapture diag;
    ASSERT_TRUE(model::importGltfBinary(bytes, "/models/test.glb",
                                        [&asked](std::string_view) {
                                            // Records the call and serves nothing, so wrongly
                                            // asking the reader would also lose the mesh.
                                            asked = true;
                                            return std::optional<std::string>();
                                        },
                                        imported))
        << diag.error.str();
    EXPECT_FALSE(asked);
    ASSERT_EQ(imported.meshes.size(), 1u);
    ASSERT_TRUE(imported.meshes[0]);
    // An exact comparison is right here, since the floats are copied bit by bit through base64 and
    // no arithmetic is done on them.
    EXPECT_EQ(imported.meshes[0]->positions, corners);
}

// The unit square in the plane z = 0, counter-clockwise seen from +z.
const std::vector<float> kSquare = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

void ExpectAllNormals(const model::MeshRecord& mesh, float x, float y, float z) {
    // Both lists hold three floats a vertex, so equal sizes mean one normal for each vertex. A
    // failure here leaves only this helper; the calling test goes on.
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    // Writing i + 2 < size keeps the unsigned arithmetic from wrapping on an empty list, which
    // size - 2 would do. The number printed on failure, i / 3, is the vertex.
    for (std::size_t i = 0; i + 2 < mesh.normals.size(); i += 3) {
        EXPECT_NEAR(mesh.normals[i], x, 1e-5f) << i / 3;
        EXPECT_NEAR(mesh.normals[i + 1], y, 1e-5f) << i / 3;
        EXPECT_NEAR(mesh.normals[i + 2], z, 1e-5f) << i / 3;
    }
}

TEST(GltfImportMeshes, MissingNormalsAreGeneratedSmoothWhenIndexedFlatOtherwise) {
    GltfBuilder b;
    // The indexed mesh and the fan share this accessor, so generating normals for one must not
    // alter the data the other reads.
    const int square = AddData(b, kSquare, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
    const std::vector<std::uint16_t> quadIndices = {0, 1, 2, 0, 2, 3};
    AddMesh(b, "indexed", {{"POSITION", square}},
            AddData(b, quadIndices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 6));
    const std::vector<float> corners = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
    AddMesh(b, "listed", {{"POSITION", AddData(b, corners, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 6)}});
    // Strip order: (0,0) (1,0) (0,1) (1,1).
    const std::vector<float> strip = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // -1 means no indices. Four strip vertices make two triangles.
    AddMesh(b, "strip", {{"POSITION", AddData(b, strip, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4)}}, -1,
            TINYGLTF_MODE_TRIANGLE_STRIP);
    // 8-bit indices, where the first mesh uses 16-bit ones; both end up as 32-bit in the record.
    const std::vector<std::uint8_t> fanIndices = {0, 1, 2, 3};
    AddMesh(b, "fan", {{"POSITION", square}},
            AddData(b, fanIndices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_SCALAR, 4), TINYGLTF_MODE_TRIANGLE_FAN);

    model::ModelImport imported;
    DiagCapture diag;
    ASSERT_TRUE(Import(b, imported)) << diag.error.str();
    ASSERT_EQ(imported.meshes.size(), 4u);
    for (const auto& mesh : imported.meshes) ASSERT_TRUE(mesh);

    const model::MeshRecord& indexed = *imported.meshes[0];
    EXPECT_TRUE(indexed.indexed);
    // 12 floats are the original 4 vertices. Smooth normals belong to a vertex and are shared by
    // its triangles, so nothing has to be duplicated.
    EXPECT_EQ(indexed.positions.size(), 12u) << "smooth normals keep the vertices";
    ExpectAllNormals(indexed, 0, 0, 1);
    const model::MeshRecord& listed = *imported.meshes[1];
    EXPECT_FALSE(listed.indexed);
    ExpectAllNormals(listed, 0, 0, 1);
    const model::MeshRecord& stripped = *imported.meshes[2];
    EXPECT_EQ(stripped.primitive, model::Primitive::Triangles);
    EXPECT_EQ(stripped.positions.size(), 18u) << "flat normals give each triangle its own corners";
    // The second strip triangle, taken as (1,0) (0,1) (1,1), runs clockwise and would face -z.
    // Every other triangle of a strip must have two corners swapped to get +z everywhere.
    ExpectAllNormals(stripped, 0, 0, 1);
    const model::MeshRecord& fan = *imported.meshes[3];
    EXPECT_EQ(fan.primitive, model::Primitive::Triangles);
    // Each fan triangle joins vertex 0 to two neighbours, so 0, 1, 2, 3 becomes (0, 1, 2) and (0,
    // 2, 3).
    EXPECT_EQ(fan.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    ExpectAllNormals(fan, 0, 0, 1);

    const std::string& lines = diag.debug.str();
    // The wording tells how the normals were made: smooth with an index buffer, flat without one,
    // and the original primitive is named when it was turned into triangles.
    for (const char* line : {
             "Mesh indexed doesn't have normals, generating smooth ones using information from the index buffer\n",
             "Mesh listed doesn't have normals, generating flat ones\n",
             "Mesh strip doesn't have normals, generating flat ones for a TriangleStrip\n",
             "Mesh fan doesn't have normals, generating smooth ones using information from the index buffer for a "
             "TriangleFan\n",
         }) {
        EXPECT_NE(lines.find(line), std::string::npos) << line << "in:\n" << lines;
    }
}

// Two faces meeting at a right angle: the shared corners take the sum of both faces' normals,
// weighted by area and angle, so the larger face pulls harder.
TEST(GltfImportMeshes, SmoothNormalsWeighTheFacesByAreaAndAngle) {
    GltfBuilder b;
    // A right triangle in z = 0 (legs 2) and one in x = 0 (legs 1), sharing the edge at the origin.
    const std::vector<float> positions = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1};
    // Vertices 0 and 2 belong to both faces, while 1 and 3 belong to one each.
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    AddMesh(b, "tent", {{"POSITION", AddData(b, positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4)}},
            AddData(b, indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, 6));
    model::ModelImport imported;
    DiagCapture diag;
    ASSERT_TRUE(Import(b, imported));
    ASSERT_TRUE(imported.meshes[0]);
    const std::vector<float>& n = imported.meshes[0]->normals;
    // Vertex 1 only touches the first face: +z. Vertex 0 is a right angle of both faces, whose
    // cross products are 4 along +z (area 2) and 2 along +x (area 1).
    EXPECT_NEAR(n[3 + 2], 1.0f, 1e-5f);
    // The sum at vertex 0 is (2, 0, 4), which normalises to about (0.447, 0, 0.894). Both angles
    // there are 90 degrees, so they cancel out and the areas decide. Without weights the result
    // would be (0.707, 0, 0.707).
    const float length = std::sqrt(16.0f + 4.0f);
    EXPECT_NEAR(n[0], 2.0f / length, 1e-5f);
    EXPECT_NEAR(n[1], 0.0f, 1e-5f);
    EXPECT_NEAR(n[2], 4.0f / length, 1e-5f);
}

TEST(GltfImportMeshes, RecordsCarryTheNumbersAndFlippedTextureCoordinates) {
    GltfBuilder b;
    const int square = AddData(b, kSquare, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
    const std::vector<float> normals(12, 0.0f);
    // The 0.25 makes the second corner lopsided, so a flip of v cannot be mistaken for a mere
    // reordering of the corners.
    const std::vector<float> uv = {0, 0, 1, 0.25f, 1, 1, 0, 1};
    const std::vector<std::uint8_t> joints = {0, 1, 2, 3, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2};
    const std::vector<float> weights(16, 0.25f);
    // The largest id is neither first nor last, so the importer has to look at all of them.
    const std::vector<std::uint16_t> ids = {3, 9, 4, 1};
    const std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
    b.AddSkin(4, false);
    // The empty name lets the importer choose one. _CUSTOM points at valid data, so it is ignored
    // for its unknown name and not because it cannot be read.
    AddMesh(b, "", {{"POSITION", square},
                    {"NORMAL", AddData(b, normals, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4)},
                    {"TEXCOORD_0", AddData(b, uv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4)},
                    {"JOINTS_0", AddData(b, joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 4)},
                    {"WEIGHTS_0", AddData(b, weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4)},
                    {"_OBJECT_ID", AddData(b, ids, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 4)},
                    {"_CUSTOM", square}},
            AddData(b, indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 6));
    // A second primitive of the first mesh: lines over both joint sets.
    tinygltf::Primitive lines = b.gltf.meshes[0].primitives[0];
    // This is a copy of the first primitive, so its mode, indices and attributes have to be
    // replaced before it is added. Without indices, the four vertices make two separate lines.
    lines.mode = TINYGLTF_MODE_LINE;
    lines.indices = -1;
    // The right-hand side is built in full before the assignment, so reading the old JOINTS_0
    // entry here is valid. Both joint sets use the same accessor.
    lines.attributes = {{"POSITION", square},
                        {"JOINTS_0", lines.attributes["JOINTS_0"]},
                        {"JOINTS_1", lines.attributes["JOINTS_0"]}};
    b.gltf.meshes[0].primitives.push_back(lines);

    model::ModelImport imported;
    DiagCapture diag;
    ASSERT_TRUE(Import(b, imported)) << diag.error.str();
    // One glTF mesh with two primitives becomes two records, since each primitive has its own
    // attributes and mode.
    ASSERT_EQ(imported.meshes.size(), 2u);
    ASSERT_TRUE(imported.meshes[0] && imported.meshes[1]);
    const model::MeshRecord& m = *imported.meshes[0];
    EXPECT_EQ(m.name, "#0");
    // Position, normal, coordinates, joints, weights and object id; _CUSTOM is not counted.
    EXPECT_EQ(m.attributes, 6u);
    EXPECT_EQ(m.vertices, 4u);
    // Six indices make two triangles.
    EXPECT_EQ(m.primitives, 2u);
    // This is the largest id found, 9, and not the number of vertices or of different ids, which
    // are both 4.
    EXPECT_EQ(m.objectIdCount, 9u);
    EXPECT_EQ(m.perVertexJointCount, 4u);
    EXPECT_EQ(m.secondaryPerVertexJointCount, 0u);
    // Position 12, normal 12, coordinates 8, joints 16, weights 16, object id 4 bytes a vertex.
    EXPECT_EQ(m.size, 4u * (12 + 12 + 8 + 16 + 16 + 4) + 6u * 4);
    // Only v changes, to 1 - v: the corner (1, 0.25) becomes (1, 0.75).
    EXPECT_EQ(m.textureCoordinates, (std::vector<float>{0, 1, 1, 0.75f, 1, 0, 0, 0}));
    EXPECT_NE(diag.warning.str().find("Mesh #0 has a custom mesh attribute _CUSTOM, ignoring\n"), std::string::npos)
        << diag.warning.str();

    const model::MeshRecord& l = *imported.meshes[1];
    // The number is that of the record and not of the glTF mesh, which was mesh 0 for both.
    EXPECT_EQ(l.name, "#1");
    EXPECT_EQ(l.primitive, model::Primitive::Lines);
    EXPECT_EQ(l.primitives, 2u);
    EXPECT_TRUE(l.normals.empty()) << "lines get no normals";
    // Each joint set counts four joints a vertex, and the second set is kept apart from the first.
    EXPECT_EQ(l.perVertexJointCount, 4u);
    EXPECT_EQ(l.secondaryPerVertexJointCount, 4u);
}

// A mesh whose data cannot be read safely is skipped; the others still load.
// A material's texture transform and texture-coordinate set reach the coordinates its meshes
// are drawn with: the file's (u, v), v down, are transformed, then v is flipped for the
// bottom-up pictures.
TEST(GltfImportMeshes, TheMaterialsTextureTransformAndSetGiveTheDrawnCoordinates) {
    using tinygltf::Value;
    const auto pair = [](double x, double y) { return Value(Value::Array{Value(x), Value(y)}); };
    // Builds the extension's JSON object from just the members a case needs, so those left out
    // test the defaults. The list is taken by value so that its values can be moved.
    const auto transform = [](std::vector<std::pair<std::string, Value>> members) {
        Value::Object object;
        for (auto& [name, value] : members) object[name] = std::move(value);
        return Value(object);
    };
    // A quarter turn, pi / 2, in radians as the extension measures angles. It swaps the axes
    // exactly, which keeps the expected numbers simple.
    const double quarter = std::acos(-1.0) / 2;
    struct Case {
        const char* what;
        // A null value adds no extension to the material, which differs from an extension with no
        // members.
        Value transform;  // null: none
        int texCoord;
        // The drawn (u, v) of the corners, v up.
        std::vector<float> expected;
        // False where the material itself is refused. Its mesh still loads and falls back to set 0
        // without a transform, as in the "none" case.
        bool materialKept;
    };
    // TEXCOORD_0 is (0, 0), (1, 0.25), (1, 1), (0, 1); TEXCOORD_1 is 0.5 everywhere.
    const Case cases[] = {
        {"none", Value(), 0, {0, 1, 1, 0.75f, 1, 0, 0, 0}, true},
        {"offset", transform({{"offset", pair(0.5, -0.25)}}), 0, {0.5f, 1.25f, 1.5f, 1, 1.5f, 0.25f, 0.5f, 0.25f}, true},
        {"scale", transform({{"scale", pair(2, 4)}}), 0, {0, 1, 2, 0, 2, -3, 0, -3}, true},
        // A quarter turn: (u, v) -> (v, -u).
        {"rotation", transform({{"rotation", Value(quarter)}}), 0, {0, 1, 0.25f, 2, 1, 2, 1, 1}, true},
        // Scale first, then rotation, then offset: (u, v) -> (v + 0.5, -2u).
        {"all three",
         transform({{"offset", pair(0.5, 0)}, {"rotation", Value(quarter)}, {"scale", pair(2, 1)}}),
         0,
         {0.5f, 1, 0.75f, 3, 1.5f, 3, 1.5f, 1},
         true},
        {"the transform's set", transform({{"texCoord", Value(1)}}), 0, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, true},
        {"the texture's set", Value(), 1, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, true},
        {"a set beyond the known ones", Value(), 9, {0, 1, 1, 0.75f, 1, 0, 0, 0}, false},
        {"a malformed offset", transform({{"offset", Value(std::string("left"))}}), 0, {0, 1, 1, 0.75f, 1, 0, 0, 0}, false},
    };
    GltfBuilder b;
    const int texture = b.AddTexture(b.AddImage(3, 10));
    const std::vector<float> uv0 = {0, 0, 1, 0.25f, 1, 1, 0, 1};
    const std::vector<float> uv1(8, 0.5f);
    const int positions = AddData(b, kSquare, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
    const int set0 = AddData(b, uv0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4);
    const int set1 = AddData(b, uv1, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4);
    const std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
    const int indexed = AddData(b, indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 6);
    // Each case adds one material and one mesh, so index i means the same case in both result
    // lists.
    for (const Case& c : cases) {
        tinygltf::Material& material = b.AddMaterial(c.what);
        material.pbrMetallicRoughness.baseColorTexture.index = texture;
        material.pbrMetallicRoughness.baseColorTexture.texCoord = c.texCoord;
        if (c.transform.IsObject()) material.pbrMetallicRoughness.baseColorTexture.extensions["KHR_texture_transform"] = c.transform;
        AddMesh(b, c.what, {{"POSITION", positions}, {"TEXCOORD_0", set0}, {"TEXCOORD_1", set1}}, indexed);
        // Both were just added, so they are the last of their lists.
        b.gltf.meshes.back().primitives[0].material = static_cast<int>(b.gltf.materials.size() - 1);
    }
    b.gltf.extensionsUsed = {"KHR_texture_transform"};
    model::ModelImport imported;
    DiagCapture diag;
    ASSERT_TRUE(Import(b, imported)) << diag.error.str();
    // Meshes of refused materials are not dropped, so the count still equals the number of cases.
    ASSERT_EQ(imported.meshes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(imported.materials[i].has_value(), c.materialKept);
        ASSERT_TRUE(imported.meshes[i]);
        const std::vector<float>& got = imported.meshes[i]->textureCoordinates;
        ASSERT_EQ(got.size(), c.expected.size());
        // Corner (1, 0.25) shows the order of steps in the "all three" case: scale gives (2,
        // 0.25), rotation (0.25, -2), offset (0.75, -2), and the final flip (0.75, 3). Flipping v
        // first or rotating before scaling would give other numbers. The "offset" case turns the
        // same corner into (1.5, 0) and then (1.5, 1).
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.expected[k], 1e-5f) << k;
        // Only the set drawn counts as an attribute; the other standard set is no custom one.
        EXPECT_EQ(imported.meshes[i]->attributes, 2u);
    }
    // Where set 1 is drawn, TEXCOORD_0 goes unused but is still a standard name, so it must not be
    // reported as custom.
    EXPECT_EQ(diag.warning.str().find("custom mesh attribute TEXCOORD_0"), std::string::npos) << diag.warning.str();
}

TEST(GltfImportMeshes, AMeshThatCannotBeReadSafelyIsSkipped) {
    struct Case {
        const char* what;
        // Takes the finished model, so each case changes one thing in a file that is otherwise
        // valid.
        void (*spoil)(tinygltf::Model&);
    };
    // Accessor 0 is the positions, 1 the indices, 2 the joints; the skin has 4 joints.
    const Case cases[] = {
        {"positions past their buffer", [](tinygltf::Model& m) { m.accessors[0].count = 100; }},
        {"an index past the vertices", [](tinygltf::Model& m) { m.accessors[1].byteOffset = 2; }},
        {"a joint id past the skin", [](tinygltf::Model& m) { m.skins[0].joints.resize(2); }},
        {"a sparse accessor", [](tinygltf::Model& m) {
             m.accessors[0].sparse.isSparse = true;
             m.accessors[0].sparse.count = 1;
             m.accessors[0].sparse.indices.bufferView = 1;
             m.accessors[0].sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
             m.accessors[0].sparse.values.bufferView = 0;
         }},
        {"positions as integers", [](tinygltf::Model& m) { m.accessors[0].componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT; }},
        {"attribute counts that differ", [](tinygltf::Model& m) { m.accessors[2].count = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder b;
        // The order of the AddData calls gives the accessors the numbers that the cases rely on:
        // positions 0, indices 1, joints 2. Adding another accessor before these would make the
        // cases spoil the wrong data.
        const int square = AddData(b, kSquare, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
        // Index 9 at the end: read from offset 2 it is the last of three.
        const std::vector<std::uint16_t> indices = {0, 1, 2, 9};
        // Three of the four stored indices are used, so the undamaged mesh reads 0, 1, 2. Moved on
        // by 2 bytes it reads 1, 2, 9: still inside the buffer, but there are only 4 vertices.
        const int index = AddData(b, indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 3);
        // The first vertex uses joint 3, the last valid id for four joints. Cutting the skin to
        // two joints makes that id invalid without changing the mesh. No node ties the skin to the
        // mesh, so the check cannot depend on one.
        const std::vector<std::uint8_t> joints = {3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const int joint = AddData(b, joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 4);
        b.AddSkin(4, false);
        AddMesh(b, "spoilt", {{"POSITION", square}, {"JOINTS_0", joint}}, index);
        // Has its own copy of the positions, because sharing accessor 0 would let most cases spoil
        // this mesh as well.
        AddMesh(b, "fine", {{"POSITION", AddData(b, kSquare, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4)}});
        c.spoil(b.gltf);
        model::ModelImport imported;
        DiagCapture diag;
        if (!Import(b, imported)) continue;  // refused by the reader itself: nothing read either
        ASSERT_EQ(imported.meshes.size(), 2u);
        EXPECT_FALSE(imported.meshes[0]);
        // The damage stays with one mesh: its slot is empty, and the next mesh loads under its own
        // index.
        EXPECT_TRUE(imported.meshes[1]);
        EXPECT_NE(diag.warning.str().find("Cannot load the mesh, skipping\n"), std::string::npos) << diag.warning.str();
    }
}

TEST(GltfImportScene, TheDefaultSceneIsATreeDepthFirstWithItsTransformsMeshesAndSkins) {
    GltfBuilder b;
    const int square = AddData(b, kSquare, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
    AddMesh(b, "first", {{"POSITION", square}});
    AddMesh(b, "", {{"POSITION", square}});
    // Mesh 1 has two primitives, the second with material 0.
    tinygltf::Primitive second = b.gltf.meshes[1].primitives[0];
    // Only the second primitive gets a material, so the scene must take materials from the
    // primitive and not from the mesh.
    second.material = 0;
    b.gltf.meshes[1].primitives.push_back(second);
    b.AddMaterial("paint");
    b.AddSkin(3, false);
    b.gltf.skins[0].joints = {2, 3, 5};  // node 5 is outside the hierarchy

    // 0 "root" -> 1 "left" (mesh 1) -> 3 nameless; 0 -> 2 "right" (skinned, mesh 0); 4 "second root"; 5 unused.
    const int left = 1, right = 2, nameless = 3;
    // Nodes are numbered in the order they are added, and children may be named before they exist.
    // Moving one of these lines would change the tree.
    AddNode(b, "root", {left, right});
    AddNode(b, "left", {nameless}, 1);
    AddNode(b, "right", {}, 0);
    AddNode(b, "");
    AddNode(b, "second root");
    AddNode(b, "unused");
    b.gltf.nodes[right].skin = 0;
    // Column-major: a scale of 2 with the translation (5, 6, 7) in elements 12 to 14. A glTF node
    // has either a matrix or separate parts, and the importer keeps the two apart.
    b.gltf.nodes[right].matrix = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
    // A quaternion with w last: a quarter turn about z, as the sine and cosine of 45 degrees are
    // both 0.7071068.
    b.gltf.nodes[left].rotation = {0, 0, 0.7071068, 0.7071068};
    AddScene(b, {0, 4});
    // A second scene is the only one to hold node 5, so importing anything but the default scene
    // would bring that node in.
    AddScene(b, {5}, "other");
    b.gltf.defaultScene = 0;

    model::ModelImport imported;
    DiagCapture diag;
    ASSERT_TRUE(Import(b, imported)) << diag.error.str();
    ASSERT_TRUE(imported.scene);
    const model::SceneRecord& scene = *imported.scene;
    EXPECT_EQ(scene.name, "main");
    // Depth first: node 3 is a child of 1 and so comes before 1's sibling 2, and the second root
    // comes last. Parents precede their children, so transforms can be combined in one pass over
    // this list.
    EXPECT_EQ(scene.order, (std::vector<std::int32_t>{0, 1, 3, 2, 4}));
    // There is a slot for each node of the file, in file order. Node 5 is outside the scene, so
    // its slot stays empty and the other indices do not shift.
    ASSERT_EQ(scene.objects.size(), 6u);
    EXPECT_FALSE(scene.objects[5]);
    EXPECT_EQ(scene.objects[0]->parent, -1);
    EXPECT_EQ(scene.objects[0]->childCount, 2u);
    EXPECT_EQ(scene.objects[3]->parent, 1);
    // A nameless node is named after its index in the file.
    EXPECT_EQ(scene.objects[3]->name, "object #3");
    EXPECT_TRUE(scene.objects[3]->hasTrs);
    EXPECT_EQ(scene.objects[3]->translation[2], 3.0f);
    EXPECT_TRUE(scene.objects[1]->hasTrs);
    EXPECT_NEAR(scene.objects[1]->rotation[3], 0.7071068f, 1e-6f);
    EXPECT_TRUE(scene.objects[2]->hasMatrix);
    EXPECT_FALSE(scene.objects[2]->hasTrs);
    // Element 12 is the x translation, so this also shows that the matrix is not transposed on the
    // way in.
    EXPECT_EQ(scene.objects[2]->matrix[12], 5.0f);
    EXPECT_EQ(scene.objects[2]->skin, 0);
    // A node without any transform is marked as having neither form, so users of the record must
    // not assume that one is present.
    EXPECT_FALSE(scene.objects[4]->hasTrs || scene.objects[4]->hasMatrix);
    EXPECT_EQ(scene.objects[4]->skin, -1);

    // Node 1 draws both primitives of mesh 1 (records 1 and 2), node 2 mesh 0.
    ASSERT_EQ(scene.meshes.size(), 3u);
    // Each row is object, mesh record and material, with -1 for no material. Mesh 1 of the file
    // became records 1 and 2, so a node's mesh number has to be translated into record numbers.
    const std::int32_t expected[][3] = {{1, 1, -1}, {1, 2, 0}, {2, 0, -1}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(scene.meshes[i].object, expected[i][0]) << i;
        EXPECT_EQ(scene.meshes[i].mesh, expected[i][1]) << i;
        EXPECT_EQ(scene.meshes[i].material, expected[i][2]) << i;
    }
    EXPECT_EQ(imported.meshes[1]->name, "#1");
    EXPECT_EQ(imported.meshes[2]->name, "#2");
    EXPECT_FALSE(scene.firstMeshOnly);
    EXPECT_NE(diag.debug.str().find("Adding default scene main\n"), std::string::npos) << diag.debug.str();
    // Joints 2 and 3 are in the scene and 5 is not. That only gives a warning, and the skin stays
    // in use.
    EXPECT_NE(diag.warning.str().find("Skin 0 references object 5 which is not part of the hierarchy, animation may be broken\n"),
              std::string::npos)
        << diag.warning.str();
}

TEST(GltfImportScene, WithoutScenesNothingIsDrawnAndWithoutMeshAssignmentsTheFirstMeshIs) {
    GltfBuilder b;
    AddMesh(b, "only", {{"POSITION", AddData(b, kSquare, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4)}});
    // A node without a mesh, so adding a scene later still assigns no mesh to anything.
    AddNode(b, "empty");
    {
        model::ModelImport imported;
        DiagCapture diag;
        ASSERT_TRUE(Import(b, imported)) << diag.error.str();
        EXPECT_FALSE(imported.scene);
    }
    // The file now has a scene but no node that draws. The importer then marks the first mesh to
    // be drawn by itself and leaves the list of assignments empty.
    AddScene(b, {0});
    model::ModelImport imported;
    DiagCapture diag;
    ASSERT_TRUE(Import(b, imported)) << diag.error.str();
    ASSERT_TRUE(imported.scene);
    EXPECT_TRUE(imported.scene->firstMeshOnly);
    EXPECT_TRUE(imported.scene->meshes.empty());
    EXPECT_NE(diag.debug.str().find("No scene, loading the first mesh\n"), std::string::npos) << diag.debug.str();
}

TEST(GltfImportScene, ASceneThatIsNoTreeIsRefused) {
    struct Case {
        const char* what;
        // Entry i lists the children of node i, so a row describes a whole graph.
        std::vector<std::vector<int>> children;
        std::vector<int> roots;
    };
    // Following the first row leads 0, 1, 2 and back to 0, so a walk without a check would not
    // end. In the second row nodes 0 and 1 both claim node 2. In the third, node 1 would be
    // visited both as a root and as a child of 0.
    const Case cases[] = {
        {"a cycle", {{1}, {2}, {0}}, {0}},
        {"a node with two parents", {{2}, {2}, {}}, {0, 1}},
        {"a root that is also a child", {{1}, {}, {}}, {0, 1}},
        {"a child that does not exist", {{7}, {}, {}}, {0}},
        {"a node that is its own child", {{0}, {}, {}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GltfBuilder b;
        for (std::size_t i = 0; i < c.children.size(); ++i) AddNode(b, "n" + std::to_string(i), c.children[i]);
        AddScene(b, c.roots);
        model::ModelImport imported;
        DiagCapture diag;
        // Unlike a bad mesh or skin, a broken hierarchy fails the whole import; no empty slot
        // could stand in for it.
        EXPECT_FALSE(Import(b, imported));
        EXPECT_FALSE(diag.error.str().empty());
    }
}

// The fuzz target's corpus, replayed under this build's sanitizers: every input is imported or
// refused without a fault.
TEST(GltfImportCorpus, EveryInputOfTheFuzzCorpusImportsOrIsRefused) {
    // The source folder is compiled in as a string literal, so the test does not depend on the
    // directory it is run from.
    const std::filesystem::path folder = KMR_SOURCE_DIR "/fuzz/corpus/gltf_import_fuzzer";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    // All three kinds of message go into one stream that is not read. It has to be declared before
    // the redirects that point to it.
    std::ostringstream sink;
    kmr::platform::Debug d{&sink};
    kmr::platform::Warning w{&sink};
    kmr::platform::Error e{&sink};
    std::size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        // A new record for each file, so nothing left from one input can affect the next. The
        // result of the import is ignored, because refusing a file is as good as reading it.
        model::ModelImport imported;
        (void)model::importGltfBinary(bytes, "/models/corpus.glb", {}, imported);
        ++inputs;
    }
    // Without this check an empty folder would pass, having tested nothing.
    EXPECT_GT(inputs, 0u);
}

// Writes the fixture files as fuzz seeds when KMR_WRITE_GLTF_SEEDS names a folder; does nothing
// otherwise. Run by hand to renew the corpus's seeds.
TEST(GltfImportCorpus, SeedsAreWrittenOnRequest) {
    // Without the variable the test passes and writes nothing, so normal runs leave the source
    // tree alone.
    const char* folder = std::getenv("KMR_WRITE_GLTF_SEEDS");
    if (!folder) return;
    std::vector<std::pair<std::string, GltfBuilder>> seeds;
    {
        // A complete textured model: the root has a nameless child, and that child draws the mesh.
        GltfBuilder b;
        const int texture = b.AddTexture(b.AddImage(3, 100));
        b.AddTexture(b.AddImage(1, 50));
        b.AddMaterial("textured").pbrMetallicRoughness.baseColorTexture.index = texture;
        const int square = AddData(b, kSquare, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
        const std::vector<float> uv = {0, 0, 1, 0, 1, 1, 0, 1};
        const std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
        AddMesh(b, "quad", {{"POSITION", square}, {"TEXCOORD_0", AddData(b, uv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4)}},
                AddData(b, indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 6));
        b.gltf.meshes[0].primitives[0].material = 0;
        AddNode(b, "root", {1});
        AddNode(b, "", {}, 0);
        AddScene(b, {0});
        seeds.emplace_back("textured_quad.glb", b);
    }
    {
        // Has a skin with matrices and a strip without indices, so it reaches the code for skins
        // and for turning strips into triangles. The joint ids go up to 2, the last of the skin's
        // three joints.
        GltfBuilder b;
        b.AddSkin(3, true);
        const int square = AddData(b, kSquare, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
        const std::vector<std::uint8_t> joints = {0, 1, 2, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0};
        const std::vector<float> weights(16, 0.25f);
        AddMesh(b, "skinned", {{"POSITION", square},
                               {"JOINTS_0", AddData(b, joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 4)},
                               {"WEIGHTS_0", AddData(b, weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4)}},
                -1, TINYGLTF_MODE_TRIANGLE_STRIP);
        AddNode(b, "a", {1, 2}, 0);
        AddNode(b, "b");
        AddNode(b, "c");
        b.gltf.nodes[0].skin = 0;
        AddScene(b, {0});
        seeds.emplace_back("skinned_strip.glb", b);
    }
    {
        // Two nodes that are each other's child: a seed that should be refused, giving the fuzzer
        // a start near the tree check.
        GltfBuilder b;
        AddNode(b, "n0", {1});
        AddNode(b, "n1", {0});
        AddScene(b, {0});
        seeds.emplace_back("node_cycle.glb", b);
    }
    {
        // Requires an extension that is supported, so the import gets past that check and on to
        // the image. The image's path leads out of the model's folder; the corpus replay passes an
        // empty reader.
        GltfBuilder b;
        b.gltf.extensionsRequired = {"KHR_texture_transform"};
        b.gltf.extensionsUsed = b.gltf.extensionsRequired;
        tinygltf::Image external;
        external.uri = "../outside.png";
        b.gltf.images.push_back(external);
        b.AddTexture(0);
        seeds.emplace_back("external_image.glb", b);
    }
    for (const auto& [name, builder] : seeds) {
        const std::vector<std::uint8_t> bytes = builder.Glb();
        // An existing file of the same name is replaced. The folder must already exist, as
        // ofstream creates no directories. The temporary stream closes its file at the end of this
        // statement.
        std::ofstream(std::filesystem::path(folder) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

} // namespace
