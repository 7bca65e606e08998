#pragma once
// The renderer status check: drains GL's error queue at fixed places and reports each pending
// error with the place that noticed it (not where it happened: errors are not checked after
// every call). Engine thread only.

#include <vector>

#include "platform/gl.h"

namespace kmr {

// Made in every run mode: one failed-check report per pending kind of error, naming the file and
// line given; an out-of-memory error also releases unused resources. True when none was pending.
bool KMR_CHECK_RENDERER_STATUS_IMPL(const char* file, int line);

// The same check in tool mode (run mode 3) only; elsewhere it makes no GL call at all, so draws
// that run many times a frame can call it freely.
void CheckRendererStatus(const char* file, int line);

// Where the pending errors come from: the platform's drain by default. Tests install a source of
// their own to check without a context; null restores the default.
using RendererErrorSource = std::vector<platform::gl::Error> (*)();
void SetRendererErrorSource(RendererErrorSource source);

} // namespace kmr
