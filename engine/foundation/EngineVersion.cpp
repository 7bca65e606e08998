/*
 * Supplies the version text from one shared string.
 */
#include "foundation/EngineVersion.h"

namespace kmr {

const std::string& GetEngineVersion() {
    // Static, because the returned reference must outlive the call.
    static const std::string version = "16.7.1";
    return version;
}

} // namespace kmr
