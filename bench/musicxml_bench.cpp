// vamtool musicxml: the whole command on the largest real file (the largest planetblupi
// MIDI file, through the conversion pass, every note) and on a stream file of the largest
// song's size (24 staves of 3000 notes); and the notation engine alone on growing numbers
// of notes, for its growth in time and in peak memory (the process's largest resident
// size after each size). The files lie in BENCH_DIR (default /tmp).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_files.h"
#include "musicxml_command.h"
#include "score_build.h"
#include "score_engine.h"
#include "stream_contents.h"

namespace {

namespace fs = std::filesystem;

const char* const real_folder = "/usr/share/planetblupi/music";
std::string folder;
std::string largest_real;  // in `folder`
std::string largest_stream;

// Notes of one staff like a song's: a line of eighths and quarters with chords, some off
// the beat, `count` of them.
std::vector<StreamNote> song_notes(int count, int staff) {
    std::vector<StreamNote> notes;
    notes.reserve(static_cast<size_t>(count));
    int32_t t = 0;
    for (int i = 0; i < count; ++i) {
        const int16_t pitch = static_cast<int16_t>(-24 + (i * 7 + staff * 5) % 48);
        const int32_t length = (i % 3 == 0) ? 2520 : 1260;
        notes.push_back({pitch, t, length});
        if (i % 4 != 3) t += length;
    }
    return notes;
}

void put16(std::string& b, int v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}

bool write_files() {
    folder = make_bench_folder("musicxml_bench");
    if (folder.empty()) return false;
    // The largest real file by size.
    uintmax_t largest = 0;
    fs::path source;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(real_folder, error))
        if (e.path().extension() == ".mid" && e.file_size() > largest) {
            largest = e.file_size();
            source = e.path();
        }
    if (source.empty()) return false;
    largest_real = folder + "/" + source.filename().string();
    fs::copy_file(source, largest_real);

    // 24 staves of 3000 notes: the most a song gives a stream file.
    std::string b;
    for (int v : {16, 16, 8, 4, 0, 4, 4}) put16(b, v);  // count, staves, bars, beat, key, 4/4
    b.append(24, 't');
    for (int s = 0; s < 24; ++s) {
        const std::string name = "Track" + std::to_string(s + 1);
        b.append(name.substr(0, 7));
        b.append(8 - std::min<size_t>(7, name.size()), '\0');
    }
    b.append(24, '\0');
    for (int s = 0; s < 24; ++s) {
        for (const StreamNote& n : song_notes(3000, s)) {
            put16(b, n.pitch);
            put32(b, n.start);
            put32(b, n.duration);
        }
        b.append(10, '\xFF');
    }
    largest_stream = folder + "/largest.str";
    std::ofstream(largest_stream, std::ios::binary) << b;
    return true;
}

void remove_files() {
    if (!folder.empty()) fs::remove_all(folder);
}

void run_command(benchmark::State& state, const std::string& input) {
    MusicxmlRequest request;
    request.inputs = {input};
    request.output = folder + "/out.musicxml";
    for (auto _ : state) {
        std::ostringstream out, err;
        if (write_musicxml_files(request, out, err) != 0) {
            state.SkipWithError(err.str().c_str());
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["output_MB"] =
        static_cast<double>(fs::file_size(request.output)) / (1024.0 * 1024.0);
}

void BM_CommandLargestRealFile(benchmark::State& state) {
    run_command(state, largest_real);
}
BENCHMARK(BM_CommandLargestRealFile)->Unit(benchmark::kMillisecond);

void BM_CommandLargestSongStream(benchmark::State& state) {
    run_command(state, largest_stream);
}
BENCHMARK(BM_CommandLargestSongStream)->Unit(benchmark::kMillisecond);

// The engine alone on sixteen staves of state.range(0) notes in all (within the 10000
// bars a score holds), its XML counted and
// let go as it comes. The input notes (12 bytes each) are made before the timing.
void BM_ScoreNotes(benchmark::State& state) {
    const int notes = static_cast<int>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::vector<StreamNote>> staves(16);
        for (int p = 0; p < 16; ++p) staves[static_cast<size_t>(p)] = song_notes(notes / 16, p);
        bytes = 0;
        state.ResumeTiming();
        Score score;
        ScoreSummary made;
        start_score(ScoreSettings{}, score, made);
        for (std::vector<StreamNote>& list : staves) {
            ScorePart& part = score.parts.emplace_back();
            part.name = "Part";
            ScoreStaff& staff = add_staff(part, 't');
            staff.notes.reserve(list.size());
            for (const StreamNote& n : list)
                add_unit_note(score, staff, n.pitch, n.start, n.duration);
            std::vector<StreamNote>().swap(list);
        }
        finish_parts(score, made);
        const ScoreSummary summary = write_score(score, std::move(made), [&](std::string_view x) {
            bytes += x.size();
            return true;
        });
        benchmark::DoNotOptimize(summary);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["xml_bytes_per_note"] = static_cast<double>(bytes) / notes;
}
BENCHMARK(BM_ScoreNotes)
    ->RangeMultiplier(4)
    ->Range(4096, 1 << 19)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    return run_benchmarks(argc, argv, "musicxml_bench", write_files, remove_files);
}
