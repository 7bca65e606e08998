// The benchmarks' main.

#include <benchmark/benchmark.h>

// Runs the registered benchmarks; an unrecognised argument returns 1 before any of them starts.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
