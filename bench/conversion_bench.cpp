// The conversion of the largest song the format allows, against a plain buffered read
// of the same bytes from the same file, in the same run.
//
// The song: 96 present patterns of 24 tracks, 99 play-list entries, every track block
// near 32 KB, and 31 notes in every block, so that every track fills its 3000 notes
// (the last few are dropped). The rest of each block is controller data, in two mixes
// (the benchmark's argument): 0, runs of one message kind under running status; 1, every
// message with its own status byte, the kinds taking turns; 2, program change and
// controller taking turns, each with its own status byte, so that no run of one message
// length lasts beyond a single message; 3, program change and two controllers in turn.
// The files lie in BENCH_DIR (default /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_files.h"
#include "conversion_pass.h"
#include "dos.h"
#include "input_reader.h"
#include "stream_file.h"
#include "texture_file.h"
#include "texture_writer.h"

namespace {

constexpr int tracks = 24;
constexpr int patterns = 96;
constexpr int play_count = 99;
constexpr uint32_t block_target = 32760;
constexpr int notes_per_block = 31;
constexpr uint32_t data_start = 32 + tracks * 16 + play_count * 16 + patterns * 16;

struct Song {
    std::string name;
    uint32_t block_length[tracks];
    uint32_t pattern_size;      // bytes of one pattern's blocks with their counts
    uint32_t block_at[tracks];  // distance of each track's block from its pattern's start
};

std::string folder;
std::string stream_name;
Song songs[4];
Conversion conversion;
uint8_t read_buffer[65536];

// One track block: notes in time order, each held over controller data of the mix;
// about block_target bytes.
uint32_t fill_block(int track, int mix, uint8_t* buffer) {
    TextureEvents ev(buffer, block_target);
    const uint32_t share = (block_target - 2) / notes_per_block;
    const uint8_t channel = static_cast<uint8_t>(track % 16);
    for (int n = 0; n < notes_per_block; ++n) {
        const uint8_t note = static_cast<uint8_t>(36 + (n * 7 + track * 5) % 56);
        const uint32_t end = static_cast<uint32_t>(n + 1) * share;
        ev.note_on(4, channel, note, 90);
        if (mix == 0) {
            ev.message(1, static_cast<uint8_t>(0xB0 | channel), 1, 64);
            while (ev.length + 3 + 4 <= end) {
                ev.running(1, static_cast<uint8_t>(ev.length % 128), 64);
            }
        } else {
            static const uint8_t turns[3][3] = {
                {0xB0, 0xE0, 0xA0}, {0xC0, 0xB0, 0}, {0xC0, 0xB0, 0xB0}};
            const uint8_t* kinds = turns[mix - 1];
            const int count = mix == 2 ? 2 : 3;
            for (int k = 0; ev.length + 4 + 4 <= end; ++k) {
                const uint8_t kind = kinds[k % count];
                ev.message(1, static_cast<uint8_t>(kind | channel),
                           static_cast<uint8_t>(ev.length % 128), 64, kind == 0xC0 ? 1 : 2);
            }
        }
        ev.note_off(2, channel, note);
    }
    ev.timing(10).byte(0xFC);
    if (ev.overflow) std::fprintf(stderr, "conversion_bench: a block does not fit\n");
    return ev.length;
}

bool write_song(Song& song, int mix) {
    static uint8_t blocks[tracks][block_target];
    for (int t = 0; t < tracks; ++t) song.block_length[t] = fill_block(t, mix, blocks[t]);
    static TexturePattern pattern_table[patterns];
    for (int p = 0; p < patterns; ++p) {
        pattern_table[p].number = static_cast<uint8_t>(p);
        for (int t = 0; t < tracks; ++t) {
            pattern_table[p].blocks[t] = {blocks[t], song.block_length[t]};
        }
    }
    TexturePlan plan = texture_song(120, tracks);
    for (int t = 0; t < tracks; ++t) {
        char name[24];
        std::snprintf(name, sizeof name, "Track %d", t + 1);
        set_track_name(plan, t, name);
    }
    plan.play_count = play_count;
    for (int j = 0; j < play_count; ++j) plan.play_list[j] = static_cast<uint8_t>(j % patterns);
    plan.patterns = pattern_table;
    plan.pattern_count = patterns;
    song.pattern_size = 0;
    for (int t = 0; t < tracks; ++t) {
        song.block_at[t] = song.pattern_size;
        song.pattern_size += song.block_length[t] + 2;
    }
    static const char* const names[4] = {"/RUNNING.SNG", "/MIXED.SNG", "/TURNS.SNG", "/THREES.SNG"};
    song.name = folder + names[mix];
    return write_texture_file(plan, song.name.c_str());
}

bool write_songs() {
    folder = make_bench_folder("conversion_bench");
    if (folder.empty()) return false;
    stream_name = folder + "/LARGEST.STR";
    for (int mix = 0; mix < 4; ++mix) {
        if (!write_song(songs[mix], mix)) return false;
    }
    return true;
}

void remove_songs() {
    for (const Song& song : songs) unlink(song.name.c_str());
    unlink(stream_name.c_str());
    rmdir(folder.c_str());
}

int64_t bytes_read(const Song& song) {
    int64_t bytes = 0;
    for (int t = 0; t < tracks; ++t) bytes += int64_t{play_count} * (song.block_length[t] + 2);
    return bytes;
}

// 16 staves per page, 4 bars per line, 4/4 on a quarter-note beat; a Treble staff on
// every track and a Bass staff besides on every second one.
void choose_settings(NotationSettings& n, TrackTable& t) {
    n.staves_index = 10;
    n.bars_index = 3;
    for (int r = 0; r < tracks; ++r) {
        t.clef1[r] = clef_treble;
        t.clef2[r] = r % 2 == 0 ? clef_none : clef_bass;
    }
}

// One pass of the converter from an accepted file to a complete stream file.
void BM_Conversion(benchmark::State& state) {
    const Song& song = songs[state.range(0)];
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): unused by design
        Conversion& c = conversion;
        const int16_t input = dos_open(song.name.c_str());
        if (input < 0 || !accept_input_header(c, input)) {
            state.SkipWithError("the song is not accepted");
            break;
        }
        NotationSettings settings;
        TrackTable table;
        take_input(c, input, settings, nullptr, 0);
        offer_clefs(table, c);
        choose_settings(settings, table);
        if (!settle_stream_header(settings, table, c) ||
            !write_stream_file(c, input, stream_name.c_str())) {
            state.SkipWithError("the stream file is not written");
        }
        dos_close(input);
    }
    // The song is as large as meant: the last track's list is full.
    if (conversion.notes.node_count != note_pool_size) state.SkipWithError("a track is not full");
    state.SetBytesProcessed(state.iterations() * bytes_read(song));
}

// The pattern index alone, which reads the byte count of every track block of the song.
void BM_PatternIndex(benchmark::State& state) {
    const Song& song = songs[state.range(0)];
    Conversion& c = conversion;
    const int16_t input = dos_open(song.name.c_str());
    if (input < 0 || !read_file_header(c, input)) {
        state.SkipWithError("the song is not accepted");
        return;
    }
    read_song_tables(c, input);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the loop variable is unused by design
    for (auto _ : state) build_pattern_index(c, input);
    // The index reaches the last block: its count is the one written.
    if (c.file.block_bytes[patterns - 1][tracks - 1] != song.block_length[tracks - 1]) {
        state.SkipWithError("the index is wrong");
    }
    dos_close(input);
}

// The same bytes in the same order: every track's block of every play-list entry, with
// its byte count, read through the same buffered file layer.
void BM_PlainRead(benchmark::State& state) {
    const Song& song = songs[state.range(0)];
    uint64_t sum = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): unused by design
        const int16_t input = dos_open(song.name.c_str());
        if (input < 0) {
            state.SkipWithError("the song cannot be opened");
            break;
        }
        uint8_t header[32];
        dos_read(input, header, sizeof header);
        for (int t = 0; t < tracks; ++t) {
            for (int j = 0; j < play_count; ++j) {
                const uint32_t at = data_start +
                                    static_cast<uint32_t>(j % patterns) * song.pattern_size +
                                    song.block_at[t];
                dos_seek(input, static_cast<int32_t>(at), from_start);
                uint8_t count[2];
                dos_read(input, count, 2);
                const uint16_t length = static_cast<uint16_t>(count[0] | (count[1] << 8));
                dos_read(input, read_buffer, length);
                sum += read_buffer[length / 2];
            }
        }
        dos_close(input);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * bytes_read(song));
}

}  // namespace

BENCHMARK(BM_Conversion)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternIndex)->Arg(0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return run_benchmarks(argc, argv, "conversion_bench", write_songs, remove_songs);
}
