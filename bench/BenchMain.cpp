// The benchmarks' main: the engine's programs run with huge pages for the heap (see
// os::useHugePageHeap), so the figures are taken the same way. GLIBC_TUNABLES set to
// "glibc.malloc.hugetlb=0" measures without them; tools that must follow the process (valgrind)
// need that too, as the restart leaves them behind.

#include <benchmark/benchmark.h>

#include "platform/os.h"

int main(int argc, char** argv) {
    kmr::platform::os::useHugePageHeap(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
