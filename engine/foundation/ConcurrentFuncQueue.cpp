#include "foundation/ConcurrentFuncQueue.h"

#include <stdexcept>
#include <string>

#include "foundation/Log.h"

namespace CoreUtility::detail {

void ReportJobFailure(std::exception_ptr failure) {
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    // Narrow, so that it still reaches the console when no log manager exists.
    KMR_LOG_ERROR("engine job failed: {}", what);
}

} // namespace CoreUtility::detail
