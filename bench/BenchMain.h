// The end of every benchmark program's main().
#pragma once

#include <benchmark/benchmark.h>

// Runs the benchmarks that the command line selects; returns the program's exit status. Argc is
// main's own, which a QApplication keeps a reference to.
inline int RunBenchmarks(int& Argc, char** Argv) {
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
