// What the benchmarks share: a scratch folder for their generated files, and a run that
// writes the files, times every benchmark and removes the files again.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// A new folder under BENCH_DIR (default /tmp) named after `prefix`; empty on failure.
inline std::string make_bench_folder(const char* prefix) {
    const char* dir = std::getenv("BENCH_DIR");
    char templ[4096];
    std::snprintf(templ, sizeof templ, "%s/%s.XXXXXX", dir ? dir : "/tmp", prefix);
    return mkdtemp(templ) == nullptr ? std::string() : std::string(templ);
}

// Writes the files, runs the benchmarks named on the command line and removes the files,
// also when they could not all be written.
inline int run_benchmarks(int argc, char** argv, const char* program, bool (*write_files)(),
                          void (*remove_files)()) {
    if (!write_files()) {
        std::fprintf(stderr, "%s: cannot write the files\n", program);
        remove_files();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_files();
    return 0;
}
