// The start-up of vamtool against a C program that prints one line: each run of a pair
// starts the C program and then vamtool as processes of their own (standard output on
// /dev/null) and waits for each, so that both meet the machine in the same state. The
// counters are medians over the runs, in milliseconds: c_hello, vamtool, and over_c, the
// median of the pairs' differences. `--version` is start-up and the command line alone;
// `show` reads a small stream file too (the demo song's, written to BENCH_DIR).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"

extern char** environ;

namespace {

std::string folder;
std::string demo_stream;

// Runs `args` (the program first) with standard output and error on /dev/null; the
// seconds it took, or a negative figure when it could not be run or failed.
double timed_run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void start_against_c_hello(benchmark::State& state, const std::vector<std::string>& vamtool) {
    std::vector<double> hello_times, vamtool_times, differences;
    for (auto _ : state) {
        const double hello = timed_run({C_HELLO_PROGRAM});
        const double tool = timed_run(vamtool);
        if (hello < 0 || tool < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        hello_times.push_back(hello * 1e3);
        vamtool_times.push_back(tool * 1e3);
        differences.push_back((tool - hello) * 1e3);
    }
    state.counters["c_hello"] = median(hello_times);
    state.counters["vamtool"] = median(vamtool_times);
    state.counters["over_c"] = median(differences);
}

void BM_StartVersion(benchmark::State& state) {
    start_against_c_hello(state, {VAMTOOL_PROGRAM, "--version"});
}
BENCHMARK(BM_StartVersion)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_StartShowSmallFile(benchmark::State& state) {
    start_against_c_hello(state, {VAMTOOL_PROGRAM, "show", demo_stream});
}
BENCHMARK(BM_StartShowSmallFile)->Unit(benchmark::kMillisecond)->MinTime(2);

bool write_files() {
    folder = make_bench_folder("startup_bench");
    if (folder.empty()) return false;
    demo_stream = folder + "/demo.str";
    return timed_run({VAMTOOL_PROGRAM, "convert", SUITE_FOLDER "/DEMO.SNG", "-o", demo_stream}) >=
           0;
}

void remove_files() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    return run_benchmarks(argc, argv, "startup_bench", write_files, remove_files);
}
