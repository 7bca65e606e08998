#pragma once
// Process-wide hold on SDL's video subsystem and the GL driver, for the benchmarks that open a
// GL context. Without it the last window of every benchmark unloads Mesa, and the few
// allocations llvmpipe keeps until exit are then reported by LeakSanitizer from a library that
// is gone, which no suppression can name (the program ends with status 1). Holding them also
// spares reloading the driver for every benchmark.

#include <SDL2/SDL.h>

namespace kmr_bench {

// Call before the first window; later calls do nothing.
inline void HoldGlDriver() {
    static const bool held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    (void)held;
}

} // namespace kmr_bench
