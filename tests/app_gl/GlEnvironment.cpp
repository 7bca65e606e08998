// Process-wide set-up of the application tests: SDL's offscreen driver unless the environment
// chose another, and SDL's video subsystem and the GL driver held for the whole run, so that
// Mesa is not unloaded and reloaded with every window (its few allocations kept until exit would
// then be reported from a library that is gone).

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>

namespace {

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

} // namespace
