#pragma once
// How the engine runs: the value the application reports (MyAppAbstract::getRunMode) and
// CoreVars::runMode holds. The log reads it through its host, so it sits at the bottom of the
// layers. 0 is no engine yet (tools and tests before start-up).

#include <cstdint>

namespace kmr {

enum RunMode : std::int32_t {
    kNoEngine = 0,
    kStandaloneGame = 1,
    kHostedByEditor = 2,
    kToolMode = 3,
    // Hosted text capture: the dialogue is collected instead of shown.
    kTextCapture = 4,
};

} // namespace kmr
