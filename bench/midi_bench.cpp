// The Standard MIDI File conversion of a large file against a plain buffered read of the
// same bytes and against libsmf (load and a walk over every event), in the same run.
//
// The file holds the event content of the largest Texture song of conversion_bench: 24
// tracks, each the 99 plays of its ~32 KB block in a row (31 notes held over controller
// data under running status), about 75 MB. libsmf builds every event in memory, so it
// reads a file of the same kind with 4 plays per track; the figures to compare are per
// event (items per second). The files lie in BENCH_DIR (default /tmp).
#include <benchmark/benchmark.h>
#include <smf.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_files.h"
#include "conversion_pass.h"
#include "dos.h"
#include "input_reader.h"
#include "midi_writer.h"
#include "stream_file.h"

namespace {

constexpr int tracks = 24;
constexpr int largest_plays = 99;
constexpr int small_plays = 4;
constexpr uint32_t block_target = 32760;
constexpr int notes_per_block = 31;

struct MidiSong {
    std::string name;
    uint64_t bytes = 0;
    uint64_t events = 0;
};

std::string folder;
std::string stream_name;
MidiSong largest, small;
Conversion conversion;
uint8_t read_buffer[65024];

// One track: `plays` times the block of conversion_bench's running mix, each block's
// notes in time order, each held over controller data.
uint64_t fill_track(MidiEvents& ev, int track, int plays) {
    const uint32_t share = (block_target - 2) / notes_per_block;
    const uint8_t channel = static_cast<uint8_t>(track % 16);
    uint64_t events = 0;
    uint32_t carry = 0;  // ticks of the block's end mark, carried to the next event
    for (int play = 0; play < plays; ++play) {
        uint32_t block = 0;  // bytes of the Texture block so far
        for (int n = 0; n < notes_per_block; ++n) {
            const uint8_t note = static_cast<uint8_t>(36 + (n * 7 + track * 5) % 56);
            const uint32_t end = static_cast<uint32_t>(n + 1) * share;
            ev.note_on(4 + carry, channel, note, 90);
            carry = 0;
            ev.message(1, static_cast<uint8_t>(0xB0 | channel), 1, 64);
            block += 8;
            events += 2;
            while (block + 3 + 4 <= end) {
                ev.running(1, static_cast<uint8_t>(block % 128), 64);
                block += 3;
                ++events;
            }
            ev.note_off(2, channel, note);
            block += 4;
            ++events;
        }
        carry = 10;
    }
    ev.end_of_track(carry);
    return events + 1;
}

bool write_song(MidiSong& song, int plays, const char* name) {
    const uint32_t capacity = static_cast<uint32_t>(plays) * (block_target + 64);
    std::vector<std::vector<uint8_t>> storage(tracks, std::vector<uint8_t>(capacity));
    std::vector<MidiChunk> chunks;
    song.events = 0;
    for (int t = 0; t < tracks; ++t) {
        MidiEvents ev(storage[t].data(), capacity);
        char track_name[24];
        std::snprintf(track_name, sizeof track_name, "Track %d", t + 1);
        ev.track_name(0, track_name);
        song.events += 1 + fill_track(ev, t, plays);
        if (ev.overflow) return false;
        chunks.push_back(midi_track(ev));
    }
    MidiPlan plan;
    plan.division = 120;
    plan.chunks = chunks.data();
    plan.chunk_count = tracks;
    song.name = folder + "/" + name;
    song.bytes = midi_file_size(plan);
    return write_midi_file(plan, song.name.c_str());
}

bool write_songs() {
    folder = make_bench_folder("midi_bench");
    if (folder.empty()) return false;
    stream_name = folder + "/LARGEST.STR";
    return write_song(largest, largest_plays, "LARGEST.MID") &&
           write_song(small, small_plays, "SMALL.MID");
}

void remove_songs() {
    unlink(largest.name.c_str());
    unlink(small.name.c_str());
    unlink(stream_name.c_str());
    rmdir(folder.c_str());
}

// The pass up to the notes: the table pass of make_track_records, then the default
// settings with 16 staves per page, 4 bars per line and one Treble staff per row.
bool prepare_pass(Conversion& c, int16_t input) {
    NotationSettings settings;
    TrackTable table;
    take_input(c, input, settings, nullptr, 0);
    offer_clefs(table, c);
    settings.staves_index = 10;
    settings.bars_index = 3;
    for (int r = 0; r < tracks; ++r) {
        table.clef1[r] = clef_treble;
        table.clef2[r] = clef_none;
    }
    return settle_stream_header(settings, table, c);
}

// The table pass before the settings screen and the conversion after it (mode 0: both,
// as a user's conversion; 1: the conversion alone, from tables read once).
void BM_MidiConversion(benchmark::State& state) {
    Conversion& c = conversion;
    c.kind = InputKind::midi_file;
    const bool tables_once = state.range(0) == 1;
    int16_t input = -1;
    if (tables_once) {
        input = dos_open(largest.name.c_str());
        if (input < 0 || !accept_input_header(c, input) || !prepare_pass(c, input)) {
            state.SkipWithError("the file is not accepted");
            return;
        }
    }
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): unused by design
        if (!tables_once) {
            input = dos_open(largest.name.c_str());
            if (input < 0 || !accept_input_header(c, input) || !prepare_pass(c, input)) {
                state.SkipWithError("the file is not accepted");
                break;
            }
        }
        if (!write_stream_file(c, input, stream_name.c_str())) {
            state.SkipWithError("the stream file is not written");
        }
        if (!tables_once) dos_close(input);
    }
    if (tables_once && input >= 0) dos_close(input);
    if (input_reader(c.kind).row_count(c) != tracks || c.notes.node_count != note_pool_size ||
        c.offers.notes_dropped[tracks - 1] != largest_plays * notes_per_block - note_pool_size) {
        state.SkipWithError("the rows are not as written");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(largest.bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(largest.events));
}

// The same bytes in the same order through the same buffered file layer.
void BM_PlainRead(benchmark::State& state) {
    uint64_t sum = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): unused by design
        const int16_t input = dos_open(largest.name.c_str());
        if (input < 0) {
            state.SkipWithError("the file cannot be opened");
            break;
        }
        uint16_t got;
        while ((got = dos_read(input, read_buffer, sizeof read_buffer)) > 0)
            sum += read_buffer[got / 2];
        dos_close(input);
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(largest.bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(largest.events));
}

// libsmf: smf_load and every event in time order, on the 4-play file.
void BM_Libsmf(benchmark::State& state) {
    uint64_t events = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): unused by design
        smf_t* smf = smf_load(small.name.c_str());
        if (smf == nullptr) {
            state.SkipWithError("libsmf cannot load the file");
            break;
        }
        uint64_t n = 0;
        uint64_t sum = 0;
        while (smf_event_t* event = smf_get_next_event(smf)) {
            sum += event->midi_buffer[0] + static_cast<uint64_t>(event->time_pulses);
            ++n;
        }
        benchmark::DoNotOptimize(sum);
        events = n;
        smf_delete(smf);
    }
    if (events != small.events) state.SkipWithError("libsmf walked another number of events");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(small.bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(small.events));
}

}  // namespace

BENCHMARK(BM_MidiConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libsmf)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return run_benchmarks(argc, argv, "midi_bench", write_songs, remove_songs);
}
