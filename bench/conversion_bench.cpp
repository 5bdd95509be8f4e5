// The conversion of the largest song the format allows, against a plain buffered read
// of the same bytes from the same file, in the same run.
//
// The song: 96 present patterns of 24 tracks, 99 play-list entries, every track block
// near 32 KB, and 31 notes in every block, so that every track fills its 3000 notes
// (the last few are dropped). The rest of each block is controller data. The files lie
// in BENCH_DIR (default /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conversion.h"
#include "dos.h"
#include "stream_file.h"
#include "texture_file.h"
#include "texture_writer.h"

namespace {

constexpr int tracks = 24;
constexpr int patterns = 96;
constexpr int play_count = 99;
constexpr uint32_t block_target = 32760;
constexpr int notes_per_block = 31;

std::string folder;
std::string song_name;
std::string stream_name;
uint32_t block_length[tracks];
uint32_t data_start;
uint32_t pattern_size;      // bytes of one pattern's blocks with their counts
uint32_t block_at[tracks];  // distance of each track's block from its pattern's start
Conversion conversion;
uint8_t read_buffer[65536];

// One track block: notes in time order, each held over a run of controller messages
// under running status; about block_target bytes.
uint32_t fill_block(int track, uint8_t* buffer) {
    TextureEvents ev(buffer, block_target);
    const uint32_t share = (block_target - 2) / notes_per_block;
    const uint8_t channel = static_cast<uint8_t>(track % 16);
    for (int n = 0; n < notes_per_block; ++n) {
        const uint8_t note = static_cast<uint8_t>(36 + (n * 7 + track * 5) % 56);
        const uint32_t end = static_cast<uint32_t>(n + 1) * share;
        ev.note_on(4, channel, note, 90);
        ev.message(1, static_cast<uint8_t>(0xB0 | channel), 1, 64);
        while (ev.length + 3 + 4 <= end) ev.running(1, static_cast<uint8_t>(ev.length % 128), 64);
        ev.note_off(2, channel, note);
    }
    ev.timing(10).byte(0xFC);
    if (ev.overflow) std::fprintf(stderr, "conversion_bench: a block does not fit\n");
    return ev.length;
}

bool write_song() {
    const char* dir = std::getenv("BENCH_DIR");
    char templ[4096];
    std::snprintf(templ, sizeof templ, "%s/conversion_bench.XXXXXX", dir ? dir : "/tmp");
    if (mkdtemp(templ) == nullptr) return false;
    folder = templ;
    song_name = folder + "/LARGEST.SNG";
    stream_name = folder + "/LARGEST.STR";

    static uint8_t blocks[tracks][block_target];
    for (int t = 0; t < tracks; ++t) block_length[t] = fill_block(t, blocks[t]);
    static TexturePattern pattern_table[patterns];
    for (int p = 0; p < patterns; ++p) {
        pattern_table[p].number = static_cast<uint8_t>(p);
        for (int t = 0; t < tracks; ++t) pattern_table[p].blocks[t] = {blocks[t], block_length[t]};
    }
    TextureSpec spec = texture_song(120, tracks);
    for (int t = 0; t < tracks; ++t) {
        char name[24];
        std::snprintf(name, sizeof name, "Track %d", t + 1);
        set_track_name(spec, t, name);
    }
    spec.play_count = play_count;
    for (int j = 0; j < play_count; ++j) spec.play_list[j] = static_cast<uint8_t>(j % patterns);
    spec.patterns = pattern_table;
    spec.pattern_count = patterns;
    data_start = 32 + tracks * 16 + play_count * 16 + patterns * 16;
    pattern_size = 0;
    for (int t = 0; t < tracks; ++t) {
        block_at[t] = pattern_size;
        pattern_size += block_length[t] + 2;
    }
    return write_texture_file(spec, song_name.c_str());
}

void remove_song() {
    unlink(song_name.c_str());
    unlink(stream_name.c_str());
    rmdir(folder.c_str());
}

void fill_stream_header(Conversion& c) {
    StreamHeader& h = c.stream_header;
    std::memset(&h, 0, sizeof h);
    h.staves_per_page = 16;
    h.bars_per_line = 4;
    h.beat = 4;
    h.time_numerator = 4;
    h.time_denominator = 4;
    int slots = 0;
    for (int t = 0; t < tracks; ++t) {
        c.track_staves[t] = static_cast<int16_t>(t % 2 == 0 ? 1 : 2);
        for (int s = 0; s < c.track_staves[t] && slots < 24; ++s, ++slots) {
            h.staff_clefs[slots] = s == 0 ? 't' : 'b';
            std::memcpy(h.staff_names[slots], c.file.track_records[t].bytes, 7);
        }
    }
    h.staff_count = 16;
}

// One pass of the converter from an accepted file to a complete stream file.
void BM_Conversion(benchmark::State& state) {
    for (auto _ : state) {
        Conversion& c = conversion;
        const int16_t input = dos_open(song_name.c_str());
        if (input < 0 || !read_file_header(c, input)) {
            state.SkipWithError("the song is not accepted");
            break;
        }
        read_song_tables(c, input);
        fill_stream_header(c);
        if (!write_stream_file(c, input, stream_name.c_str())) {
            state.SkipWithError("the stream file is not written");
        }
        dos_close(input);
    }
    // The song is as large as meant: the last track's list is full.
    if (conversion.notes.node_count != note_pool_size) state.SkipWithError("a track is not full");
    int64_t read_bytes = 0;
    for (int t = 0; t < tracks; ++t) read_bytes += int64_t{play_count} * (block_length[t] + 2);
    state.SetBytesProcessed(state.iterations() * read_bytes);
}

// The same bytes in the same order: every track's block of every play-list entry, with
// its byte count, read through the same buffered file layer.
void BM_PlainRead(benchmark::State& state) {
    uint64_t sum = 0;
    int64_t read_bytes = 0;
    for (auto _ : state) {
        const int16_t input = dos_open(song_name.c_str());
        if (input < 0) {
            state.SkipWithError("the song cannot be opened");
            break;
        }
        uint8_t header[32];
        dos_read(input, header, sizeof header);
        read_bytes = 0;
        for (int t = 0; t < tracks; ++t) {
            for (int j = 0; j < play_count; ++j) {
                const uint32_t at =
                    data_start + static_cast<uint32_t>(j % patterns) * pattern_size + block_at[t];
                dos_seek(input, static_cast<int32_t>(at), from_start);
                uint8_t count[2];
                dos_read(input, count, 2);
                const uint16_t length = static_cast<uint16_t>(count[0] | (count[1] << 8));
                dos_read(input, read_buffer, length);
                sum += read_buffer[length / 2];
                read_bytes += length + 2;
            }
        }
        dos_close(input);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * read_bytes);
}

}  // namespace

BENCHMARK(BM_Conversion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!write_song()) {
        std::fprintf(stderr, "conversion_bench: cannot write the song\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remove_song();
    return 0;
}
