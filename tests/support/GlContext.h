#pragma once
// One OpenGL ES 3.0 context for a whole GL test program, and a fixture that makes it current and
// resets the render state before every test. Include it in the test files of one area together
// with support/GlEnvironment.h (in one file of the area).

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "platform/gl.h"

namespace kmr_test {

class SharedGlContext : public ::testing::Environment {
public:
    static SharedGlContext& instance() {
        static auto* const context = static_cast<SharedGlContext*>(::testing::AddGlobalTestEnvironment(new SharedGlContext));
        return *context;
    }

    // Opens the hidden window and its context on first use; makes them current.
    bool makeCurrent() {
        if (!_context) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
            SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
            _window = SDL_CreateWindow("gl tests", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (!_window) return false;
            _context = SDL_GL_CreateContext(_window);
            if (!_context) return false;
        }
        if (SDL_GL_MakeCurrent(_window, _context) != 0) return false;
        kmr::platform::gl::setContextThread();
        return true;
    }

    void TearDown() override {
        if (_context) SDL_GL_DeleteContext(_context);
        if (_window) SDL_DestroyWindow(_window);
        _context = nullptr;
        _window = nullptr;
    }

private:
    SDL_Window* _window = nullptr;
    SDL_GLContext _context = nullptr;
};

// Every test starts on the shared context with GL's default state, the window's framebuffer
// bound and no error pending; names released elsewhere are deleted after it.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SharedGlContext::instance().makeCurrent()) << SDL_GetError();
        kmr::platform::gl::resetState();
        kmr::platform::gl::bindDefaultFramebuffer();
        kmr::platform::gl::drainErrors();
    }

    void TearDown() override { kmr::platform::gl::drainDeletionQueue(); }
};

} // namespace kmr_test
