#pragma once
// Process-wide set-up of the GL and application tests; included by one file of each test area.
//
// The tests run on SDL's offscreen driver unless the environment already chose one, so no
// display is needed. SDL's video subsystem and the GL driver are held for the whole run:
// otherwise the last window of every test unloads Mesa, and the few allocations llvmpipe keeps
// until exit are then reported from a library that is gone, which no suppression can name.
// Holding them also spares reloading the driver for every test.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>

namespace kmr_test {

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
    }
};

inline const auto* const kGlEnvironment = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

} // namespace kmr_test
