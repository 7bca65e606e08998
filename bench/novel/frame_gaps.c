/* Preloaded into kesmar-game by save_hitch.py: between two returns to the platform's event
 * calls the engine thread does one turn of work (a tick and maybe a frame). Every turn longer
 * than FRAME_GAPS_MIN_MS is appended to the file named by FRAME_GAPS_FILE as
 * "<end, CLOCK_MONOTONIC seconds> <length ms>", so a hitch is seen whatever build made the game. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef int (*PollFn)(void*);
typedef int (*WaitFn)(void*, int);

static double now_s(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double last_return = 0;

static void turn_begins(void) {
    if (last_return == 0) return;
    const double now = now_s();
    const double ms = (now - last_return) * 1000.0;
    const char* min = getenv("FRAME_GAPS_MIN_MS");
    if (ms < (min ? atof(min) : 5.0)) return;
    const char* path = getenv("FRAME_GAPS_FILE");
    if (!path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    fprintf(f, "%.6f %.3f\n", now, ms);
    fclose(f);
}

int SDL_PollEvent(void* event) {
    static PollFn real = 0;
    if (!real) real = (PollFn)dlsym(RTLD_NEXT, "SDL_PollEvent");
    turn_begins();
    const int result = real(event);
    last_return = now_s();
    return result;
}

int SDL_WaitEventTimeout(void* event, int timeout) {
    static WaitFn real = 0;
    if (!real) real = (WaitFn)dlsym(RTLD_NEXT, "SDL_WaitEventTimeout");
    turn_begins();
    const int result = real(event, timeout);
    last_return = now_s();
    return result;
}
