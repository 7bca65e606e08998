// A skinned model (10 nodes, three skins of 10 joints: 30 joint matrices, 6 meshes) drawn for
// 200 objects lit by 12 lights into a 16 x 16 off-screen target, so rasterising costs little
// and the figure is the engine's own work per Render (matrices, the joint pass, uniforms, the
// draw calls). Needs an OpenGL ES 3.0 context: run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <SDL2/SDL.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

#include "BenchGl.h"
#include "core/CoreMgr.h"
#include "foundation/StreamLoadMgr.h"
#include "platform/gl.h"
#include "platform/glframebuffer.h"
#include "platform/gltexture.h"
#include "render/BufferMgr.h"
#include "render/RenderMgr.h"
#include "runtime/CoreHelper.h"
#include "scene/Colour.h"
#include "scene/LineContext.h"
#include "scene/ObjMgr.h"
#include "scene/Renderable.h"
#include "scene/Transform.h"
#include "state/DisplayVars.h"
#include "state/Entities.h"
#include "state/VNState.h"
#include "support/GltfBuilder.h"
#include "world3d/CameraMgr.h"
#include "world3d/Light.h"
#include "world3d/ModelBuffer.h"

namespace {

constexpr int kModelTarget = 16;
constexpr int kModelObjects = 200;
constexpr int kModelNodes = 10;
// Mesh m is weighted to joints m and m + 1, so this must stay below kModelNodes; with six meshes
// the highest joint used is 6 of 0 to 9.
constexpr int kModelMeshes = 6;

struct sBenchModel : kmr::NState_Abstract {
    sBenchModel() {
        AddComponent<kmr::CTransform>();
        AddComponent<kmr::CRenderable>();
        AddComponent<kmr::CColour>();
    }
};

class NBenchModel : public kmr::StateObj<sBenchModel> {
public:
    explicit NBenchModel(std::wstring name) : StateObj(kmr::NType::empty, std::move(name)) {}
};

// Builds the model in memory as a binary glTF file. The meshes share one square, its indices and
// its weights, and differ only in their joints; the nodes then refer to meshes, children and skins
// by index, so the order in which things are added matters.
std::vector<std::uint8_t> SkinnedModel() {
    using namespace kmr::test;
    GltfBuilder b;
    const std::vector<float> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
    // Each of the four vertices is shared half and half between its first two joints. The weights
    // add up to 1, and the two unused slots carry none.
    const std::vector<float> weights = {0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0};
    const int positions = AddData(b, square, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
    const int index = AddData(b, indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 6);
    const int weight = AddData(b, weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4);
    for (int m = 0; m < kModelMeshes; ++m) {
        const std::vector<std::uint8_t> joints = {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m + 1), 0, 0,
                                                  static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m + 1), 0, 0,
                                                  static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m + 1), 0, 0,
                                                  static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m + 1), 0, 0};
        AddMesh(b, "part" + std::to_string(m),
                {{"POSITION", positions},
                 {"JOINTS_0", AddData(b, joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 4)},
                 {"WEIGHTS_0", weight}},
                index);
    }
    // A chain of ten nodes, the first six carrying a mesh each.
    for (int n = 0; n < kModelNodes; ++n) {
        // Each node's child is the next one, named by index before it is added; the last has no
        // child. Nodes 6 to 9 get -1, no mesh, and serve only as joints.
        AddNode(b, "n" + std::to_string(n), n + 1 < kModelNodes ? std::vector<int>{n + 1} : std::vector<int>{}, n < kModelMeshes ? n : -1);
        b.gltf.nodes.back().translation = {0.1, 0.2, 0};
        // A quaternion in x, y, z, w order: about 0.2 radians around z. The turns add up along the
        // chain to about 2 radians at the tenth node, so the joints all have different matrices.
        b.gltf.nodes.back().rotation = {0, 0, 0.0998, 0.995};
    }
    // The three skins list the same ten nodes but remain separate skins, which is what makes 30
    // joint matrices out of ten nodes. They name no inverse bind matrices, which glTF takes as
    // identity.
    for (int s = 0; s < 3; ++s) {
        tinygltf::Skin skin;
        for (int n = 0; n < kModelNodes; ++n) skin.joints.push_back(n);
        b.gltf.skins.push_back(skin);
    }
    // Only nodes with a mesh get a skin. Nodes 0 and 3 use skin 0, nodes 1 and 4 skin 1, nodes 2
    // and 5 skin 2.
    for (int n = 0; n < kModelMeshes; ++n) b.gltf.nodes[static_cast<std::size_t>(n)].skin = n % 3;
    // Only the root is listed; the other nine nodes are reached through their parents.
    AddScene(b, {0});
    return b.Glb();
}

// Owns the GL context, the model file on disk, the managers and the objects for one run. The
// constructor reports failure through ready and does not throw, so a caller must check that before
// using the model.
class ModelScene {
public:
    ModelScene() {
        kmr_bench::HoldGlDriver();
        // SDL reads these attributes when it creates the window and the context, so they have to
        // be set before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        _window = SDL_CreateWindow("model bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        _context = _window ? SDL_GL_CreateContext(_window) : nullptr;
        if (!_context || SDL_GL_MakeCurrent(_window, _context) != 0) return;
        kmr::platform::gl::setContextThread();
        kmr::platform::gl::resetState();

        // The process id in the name keeps two runs at the same time from writing to, or removing,
        // each other's files.
        _folder = std::filesystem::temp_directory_path() / ("kmr_model_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(_folder / "read" / "Data" / "Models");
        std::filesystem::create_directories(_folder / "write");
        const std::vector<std::uint8_t> bytes = SkinnedModel();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the model is asked for below.
        std::ofstream(_folder / "read" / "Data" / "Models" / "bench.glb", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        kmr::CStreamLoadMgr::CreateInstance(std::uint8_t{1});
        // The loader needs its folders before the first request. The model is later asked for as
        // Models/bench.glb, while on disk it lies under Data in the read folder.
        kmr::CStreamLoadMgr::GetInstance().Init((_folder / "read").wstring() + L"/", (_folder / "write").wstring() + L"/");

        kmr::SceneLineContext() = {};
        kmr::SceneLineContext().curScriptLine = 1;
        kmr::CoreHelper::CoreVars().viewportSize = CoreMath::Vector2<int>{kModelTarget, kModelTarget};
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        kmr::CObjMgr::CreateInstance();
        kmr::RegisterSceneSeams();
        kmr::CCameraMgr::CreateInstance(kmr::CoreHelper::Entities().pCamera);
        kmr::RegisterCameraSeams();
        kmr::CCameraMgr::GetInstance().setBackbufferSize({kModelTarget, kModelTarget});
        kmr::CCameraMgr::GetInstance().UpdateMatrices();
        kmr::CRenderMgr::CreateInstance();
        kmr::CBufferMgr::CreateInstance();
        kmr::CoreHelper::DisplayVars().light_mode.getCurValForWrite() = 1;

        _colour.setStorage(kmr::platform::PixelFormat::RGBA8, {kModelTarget, kModelTarget});
        _target = std::make_unique<kmr::platform::gl::Framebuffer>(kmr::platform::Vector2i{kModelTarget, kModelTarget});
        _target->attachTexture(0, _colour);
        // The target stays bound from here on: the benchmark loop clears and draws without binding
        // anything itself.
        _target->bind();

        model = kmr::CBufferMgr::GetInstance().GetModelBuffer(kmr::NFilepath(L"Models/bench.glb"));
        // Fills every light slot. The lights stand in a row along x, one unit apart, at y 8 and z
        // 5.
        for (int l = 0; l < kmr::NLight::g_max_lights; ++l) {
            auto light = kmr::NLight::Create(L"light" + std::to_wstring(l));
            light->GetState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTransform>()->SetPosition(
                kmr::Vec3(static_cast<float>(l), 8.0f, 5.0f));
            // Lights are registered as scene entities because Render is not handed them; the
            // models are not registered, since the loop passes each one to Render itself.
            kmr::CObjMgr::GetInstance().AddToEntities(light);
        }
        for (int i = 0; i < kModelObjects; ++i) {
            auto obj = std::make_shared<NBenchModel>(L"m" + std::to_wstring(i));
            kmr::CTransform& transform = *obj->GetState(kmr::NStateGetMethod::PUSH).GetComponent<kmr::CTransform>();
            // Rows of 16: object 199 lands at x 7, y 12. With 200 objects the row number stays
            // below 16, so no two share a place.
            transform.SetPosition(kmr::Vec3(static_cast<float>(i % 16), static_cast<float>((i / 16) % 16), 0.0f));
            transform.SetScale(kmr::Vec3(200.0f, 200.0f, 200.0f));
            objects.push_back(obj);
        }
        ready = model != nullptr;
    }
    // Everything that may hold GL objects is released before the context goes. The objects, the
    // model and the target are dropped first, then the managers.
    ~ModelScene() {
        objects.clear();
        model.reset();
        _target.reset();
        kmr::CBufferMgr::DestroyInstance();
        kmr::CRenderMgr::DestroyInstance();
        kmr::CCameraMgr::DestroyInstance();
        kmr::RemoveCameraSeams();
        kmr::CObjMgr::DestroyInstance();
        kmr::RemoveSceneSeams();
        kmr::CoreMgr::DestroyInstance();
        kmr::CStreamLoadMgr::DestroyInstance();
        // Runs after the owners above have let go and before the context is deleted, because GL
        // objects can only be deleted while their context is current.
        kmr::platform::gl::drainDeletionQueue();
        std::filesystem::remove_all(_folder);
        if (_context) SDL_GL_DeleteContext(_context);
        if (_window) SDL_DestroyWindow(_window);
    }

    // Set on the constructor's last line, so it stays false after an early return or when the
    // model is null.
    bool ready = false;
    std::shared_ptr<kmr::CModelBuffer> model;
    std::vector<std::shared_ptr<NBenchModel>> objects;

private:
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
    std::filesystem::path _folder;
    kmr::platform::gl::Texture2D _colour;
    // Held by pointer because it is made only once a context is current, and so that the
    // destructor can drop it before the deletion queue is drained.
    std::unique_ptr<kmr::platform::gl::Framebuffer> _target;
};

// One frame of 200 lit skinned models; the frame is finished on the GPU side too, so nothing
// piles up. The lights are gathered once a frame, as in the render manager's scene pass.
void BM_Render200SkinnedModels(benchmark::State& state) {
    ModelScene scene;
    if (!scene.ready) {
        state.SkipWithError("no OpenGL ES 3.0 context or the model did not load");
        return;
    }
    kmr::CRenderMgr& render = kmr::CRenderMgr::GetInstance();
    for (auto _ : state) {
        // Reset each frame so that the count read after the loop belongs to the last frame alone:
        // 200 models of six meshes should give 1,200.
        render._render_count = 0;
        glClear(GL_COLOR_BUFFER_BIT);
        // Must stay a named variable: it lives to the end of the iteration and so spans all the
        // draws, where an unnamed temporary would end on this line.
        const kmr::ScopedSceneLights frame;
        for (const auto& obj : scene.objects) scene.model->Render(*obj, true);
        // Waits until the GPU has completed the frame, so its time is part of the iteration.
        glFinish();
    }
    // Six meshes a model: the draws of the last frame show that every model was drawn.
    state.counters["draws_per_frame"] = static_cast<double>(render.GetRenderCount());
    // The rate is renders per second, and inverting it gives seconds per render: 100 frames in 2
    // seconds are 20,000 renders, or 100 microseconds each.
    state.counters["per_render"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kModelObjects,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Render200SkinnedModels)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
