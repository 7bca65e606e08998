/*
 * Fills the engine version into an otherwise fixed text, so a change to the listed areas must be
 * typed in here by hand.
 */
#include "core/EngineBuild.h"

#include <fmt/format.h>

#include "foundation/EngineVersion.h"

namespace kmr {

std::string DescribeBuild() {
    return fmt::format("Kesmar engine {}\n"
                       "  platform: diagnostics, OS services\n"
                       "  foundation: singletons, worker pool, concurrent function queue\n",
                       GetEngineVersion());
}

} // namespace kmr
