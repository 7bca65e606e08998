/*
 * Holds the misuse reports of the Singleton template out of line: a failed check prints and
 * breaks, a missing instance prints and aborts.
 */
#include "foundation/Singleton.h"

#include <cstdlib>
#include <cxxabi.h>

#include "platform/diag.h"
#include "platform/os.h"

namespace CoreUtility::detail {

void ReportSingletonCheck(const char* condition, const char* file, int line, const char* typeName) {
    {
        // The inner block ends this object's life before the break below.
        kmr::platform::Error out;
        out << condition << " file:" << file << " line:" << line;
        if (typeName) out << " " << typeName;
    }
    kmr::platform::os::debugBreak();
}

std::string DemangledTypeName(const char* mangled) {
    int status = 0;
    // The result is allocated with malloc, hence the free after `name` has copied it; on failure
    // the mangled name is used.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    return name;
}

void AbortMissingInstance(const char* typeName) {
    kmr::platform::Error{} << "GetInstance called without an instance of" << typeName;
    std::abort();
}

} // namespace CoreUtility::detail
