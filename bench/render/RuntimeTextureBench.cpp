// textureCreate composing a 1280 x 720 base with three 256 x 256 overlays on the GPU, through its
// command handler: the recipe's checks, the composition, the read-back and the record. The
// images are runtime rectangles already uploaded, so the figure leaves out file decoding. Each
// run moves an overlay by one pixel, so every run composes afresh. Needs an OpenGL ES 3.0
// context: run with SDL_VIDEODRIVER=offscreen.

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchGl.h"
#include "commands/CommandHandlers.h"
#include "runtime/CoreHelper.h"
#include "core/CoreMgr.h"
#include "platform/gl.h"
#include "render/ShaderMgr.h"
#include "render/TextureMgr.h"
#include "scene/LineContext.h"
#include "state/VNState.h"

namespace {

// Opens a hidden GL window with just enough of the engine to run two texture commands, and times
// one of them. The constructor makes the context, then the core, shader and texture managers, then
// four source images through the same Run that the measured loop uses. If the context or an image
// fails, ready stays false and the benchmark reports an error instead of a time. The destructor
// goes backwards, with context and window last.
class ComposeScene {
public:
    ComposeScene() {
        kmr_bench::HoldGlDriver();
        // SDL reads these attributes when it creates the window and the context, so they must be
        // set before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        _window = SDL_CreateWindow("compose bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        _context = _window ? SDL_GL_CreateContext(_window) : nullptr;
        if (!_context || SDL_GL_MakeCurrent(_window, _context) != 0) return;
        // GL calls need a current context, so this and everything below wait until
        // SDL_GL_MakeCurrent has returned 0.
        kmr::platform::gl::setContextThread();
        kmr::platform::gl::resetState();

        kmr::SceneLineContext() = {};
        kmr::SceneLineContext().curScriptLine = 1;
        kmr::CoreMgr::CreateInstance(nullptr);
        kmr::CoreMgr::GetInstance().vnstates.push_back(std::make_shared<kmr::VNState>());
        kmr::CShaderMgr::CreateInstance();
        kmr::CTextureMgr::CreateInstance();
        // Stops at the first image that fails.
        ready = Run({L"textureCreateRect", L"base", L"1280", L"720", L"#336699"}) &&
                Run({L"textureCreateRect", L"o1", L"256", L"256", L"#FF000080"}) &&
                Run({L"textureCreateRect", L"o2", L"256", L"256", L"#00FF00"}) &&
                Run({L"textureCreateRect", L"o3", L"256", L"256", L"#0000FFC0"});
        // Held here, so the pool never builds them again.
        for (const wchar_t* name : {L"base", L"o1", L"o2", L"o3"}) {
            held.push_back(kmr::CTextureMgr::GetInstance().GetPooled(kmr::NFilepath(std::wstring(L"/images/") + name)));
        }
    }
    ~ComposeScene() {
        // The textures are released before the manager whose pool they came from.
        held.clear();
        kmr::CTextureMgr::DestroyInstance();
        kmr::CShaderMgr::DestroyInstance();
        kmr::CoreMgr::DestroyInstance();
        // After the managers, so that deletions queued while they go down are included, and before
        // the context is deleted, because GL objects can only be deleted while it is current.
        kmr::platform::gl::drainDeletionQueue();
        if (_context) SDL_GL_DeleteContext(_context);
        if (_window) SDL_DestroyWindow(_window);
    }

    // The first token picks the handler, so the list must not be empty; any name but
    // textureCreateRect goes to textureCreate.
    static bool Run(std::vector<std::wstring> tokens) {
        kmr::ParseInfo info;
        info.tokens = std::move(tokens);
        info.parse_type = 1;
        const bool rect = info.tokens[0] == L"textureCreateRect";
        const kmr::CommandResult result =
            rect ? kmr::NCommands::Execute_textureCreateRect(info) : kmr::NCommands::Execute_textureCreate(info);
        return result == kmr::CommandResult::success;
    }

    bool ready = false;
    std::vector<std::shared_ptr<kmr::Texture>> held;

private:
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
};

void BM_TextureCreateComposes1280x720WithThreeOverlays(benchmark::State& state) {
    ComposeScene scene;
    if (!scene.ready) {
        state.SkipWithError("no OpenGL ES 3.0 context or the images could not be made");
        return;
    }
    int shift = 0;
    for (auto _ : state) {
        // Runs through 1 to 99 and then 0, so o1 is placed at 101 up to 199, then 100. A position
        // comes back only after 100 runs, and two runs in a row never ask for the same picture.
        shift = (shift + 1) % 100;
        const bool made = ComposeScene::Run({L"textureCreate", L"face", L"base", L"o1", std::to_wstring(100 + shift),
                                             L"100", L"o2", L"500", L"200", L"o3", L"900", L"400"});
        // Ends at the first failure, so that a failed command is not timed as a composition.
        if (!made) {
            state.SkipWithError("textureCreate failed");
            return;
        }
    }
}
BENCHMARK(BM_TextureCreateComposes1280x720WithThreeOverlays)->Unit(benchmark::kMillisecond);

} // namespace
