#pragma once
// The signals the application sends to the novel layer's signal queue. They sit below the core
// so that the script events, which answer them, need not include the application's services.

#include <cstdint>

namespace kmr {

// The close signal of the novel layer's signal queue.
inline constexpr std::int32_t kAppSignalClose = 1;

} // namespace kmr
