/*
 * Turns pending GL errors into failed-check reports, taking them from the installed source or,
 * without one, from the platform. CheckRendererStatus is the gated way in and forwards to
 * KMR_CHECK_RENDERER_STATUS_IMPL, which checks on every direct call.
 */
#include "render/RendererStatus.h"

#include <string>

#include <fmt/format.h>

#include "runtime/CoreHelper.h"
#include "runtime/CoreVars.h"
#include "foundation/Log.h"
#include "platform/os.h"
#include "render/ResourceRelease.h"
#include "foundation/RunMode.h"

namespace kmr {

namespace {

RendererErrorSource g_error_source = nullptr;

} // namespace

void SetRendererErrorSource(RendererErrorSource source) { g_error_source = source; }

bool KMR_CHECK_RENDERER_STATUS_IMPL(const char* file, int line) {
    // GL keeps one flag per kind of error, so each kind is reported at most once here.
    const std::vector<platform::gl::Error> errors = g_error_source ? g_error_source() : platform::gl::drainErrors();
    for (const platform::gl::Error error : errors) {
        const std::string info =
            fmt::format("\n\ngl error: {}\nFILE: {}\nLINE: {}", platform::gl::errorName(error), file, line);
        platform::os::debugBreak();
        // The report's own position is this line; the caller's file and line travel in the info
        // text.
        ReportFailedCheck("false", __FILE__, __LINE__, "KMR_CHECK_RENDERER_STATUS_IMPL", info);
        if (error == platform::gl::Error::OutOfMemory) {
            const char* text = "Magnum::GL::Renderer::Error::OutOfMemory. attempting to release unused resources";
            if (IsLogAvailable()) {
                LogTextNarrow(LOG_WARNING, text);
            } else {
                PrintToConsole(LOG_WARNING, text);
            }
            // False spares pool entries kept forever. The call returns without releasing when off
            // the core thread or when sysMemoryManagementType is 1.
            Release_UnusedResources(false);
        }
    }
    return errors.empty();
}

void CheckRendererStatus(const char* file, int line) {
    // Core_Exists is tested first, so the run mode is read only when there is a core.
    if (!CoreHelper::Core_Exists() || CoreHelper::CoreVars().runMode.load() != kToolMode) return;
    KMR_CHECK_RENDERER_STATUS_IMPL(file, line);
}

} // namespace kmr
