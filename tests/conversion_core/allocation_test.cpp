// No heap allocation while a conversion runs: operator new and the C allocation calls of
// the program's own code are counted (and, in sanitizer builds, every allocation).
#include <atomic>
#include <cstdlib>
#include <new>

#include "convert_fixture.h"
#include "input_reader.h"
#ifdef CONVERTER_KIND_MIDI
#include "midi_writer.h"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define CONVERT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for __has_feature stays in its own nested #if because a preprocessor that lacks it
// cannot parse the call, even behind a defined() check in the same condition.
#define CONVERT_TEST_ASAN 1
#endif
#endif
#ifdef CONVERT_TEST_ASAN
// The sanitizer runtime's allocation hooks (declared here: not every compiler ships the
// header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {
// Gates the counter, so that building input files and the test framework's own allocations stay
// out of the result.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
// Runs inside the allocation functions themselves, so it must not allocate: that would recurse.
void count() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}
}  // namespace

// The names the linker's --wrap gives the wrapped functions.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
// With --wrap, calls to malloc in the linked objects go to __wrap_malloc, and __real_malloc names
// the original. Without that linker option these declarations stay unresolved.
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void* __wrap_malloc(size_t size) {
    count();
    return __real_malloc(size);
}
void* __wrap_calloc(size_t n, size_t size) {
    count();
    return __real_calloc(n, size);
}
void* __wrap_realloc(void* p, size_t size) {
    // Every realloc counts, even one that shrinks a block or grows it in place.
    count();
    return __real_realloc(p, size);
}
}
// NOLINTEND(bugprone-reserved-identifier)

void* operator new(size_t size) {
    count();
    // Taking __real_malloc keeps one new from being counted again by the wrapper. Size 0 becomes 1
    // because malloc(0) may return null, while operator new must return a valid pointer or throw.
    if (void* p = __real_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    // Forwards without calling count(), since the single-object form already does.
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    count();
    return __real_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& t) noexcept {
    return operator new(size, t);
}
// Replaced together with operator new: memory from __real_malloc has to go back through free,
// whichever form of delete the compiler picks.
void operator delete(void* p) noexcept {
    free(p);
}
void operator delete[](void* p) noexcept {
    free(p);
}
void operator delete(void* p, size_t) noexcept {
    free(p);
}
void operator delete[](void* p, size_t) noexcept {
    free(p);
}

namespace convert_test {
namespace {

#ifdef CONVERT_TEST_ASAN
// Called by the sanitizer for each allocation, including those that reach neither the wrappers nor
// operator new. One new may therefore count twice here, which a check against zero tolerates.
void on_malloc(const volatile void*, size_t) {
    count();
}
void on_free(const volatile void*) {}
#endif

#ifdef CONVERTER_KIND_MIDI
// A Standard MIDI File: neither the table pass nor the conversion allocates.
TEST_F(ConvertTest, NoAllocationWhileReadingAMidiFile) {
#ifdef CONVERT_TEST_ASAN
    // The install call returns 0 when the hooks could not be registered.
    ASSERT_NE(__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free), 0);
#endif
    std::vector<uint8_t> storage[2] = {std::vector<uint8_t>(1 << 16),
                                       std::vector<uint8_t>(1 << 16)};
    MidiEvents tracks[2] = {{storage[0].data(), 1 << 16}, {storage[1].data(), 1 << 16}};
    tracks[0].track_name(0, "Tempo").tempo(0, 500000).end_of_track();
    tracks[1].track_name(0, "Piano");
    for (int k = 0; k < 3100; ++k) {
        const auto ch = static_cast<uint8_t>(k % 3);
        // Each round adds at most 12 bytes, three messages with one-byte delta times, so 3100
        // rounds take up to 37200 of the 65536 bytes.
        tracks[1].note_on(1, ch, static_cast<uint8_t>(30 + k % 60), 90).message(0, 0xB0, 7, 1);
        tracks[1].note_off(1, ch, static_cast<uint8_t>(30 + k % 60));
    }
    tracks[1].end_of_track();
    MidiChunk chunks[2] = {midi_track(tracks[0]), midi_track(tracks[1])};
    MidiPlan plan;
    plan.chunks = chunks;
    plan.chunk_count = 2;
    // A high byte of 231 is -25 as a signed byte: 25 frames per second with 40 ticks each, so one
    // tick lasts 1 ms.
    plan.division = static_cast<uint16_t>((256 - 25) << 8 | 40);  // through the tempo map
    Bytes data(midi_file_size(plan));
    write_midi(plan, data.data(), static_cast<uint32_t>(data.size()));
    write_bytes("in.mid", data);
    input_ = dos_open("in.mid");
    ASSERT_GE(input_, 0);
    c().kind = InputKind::midi_file;
    for (int t = 0; t < 3; ++t) c().track_staves[t] = static_cast<int16_t>(1 + t % 2);

    allocations = 0;
    // Switched on after the reset and off before the first EXPECT, as only the three conversion
    // calls may count.
    counting = true;
    const bool accepted = accept_input_header(c(), input_);
    make_track_records(c(), input_);
    const bool written = write_stream_file(c(), input_, "out.str");
    counting = false;
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(written);
    EXPECT_EQ(allocations.load(), 0);
    const auto lists = stream_lists(read_bytes("out.str"));
    ASSERT_EQ(lists.size(), 4u);
    // Of k = 0 to 3099, 1034 values give channel 0.
    EXPECT_EQ(lists[0].size(), 1034u);
    // Shows that the counter works, as an unconnected one would also report zero.
    counting = true;
    auto* probe = new std::vector<int>(100);
    counting = false;
    delete probe;
    EXPECT_GT(allocations.load(), 0);
#ifdef CONVERT_TEST_ASAN
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
#endif
}
#else
TEST_F(ConvertTest, NoAllocationDuringConversion) {
#ifdef CONVERT_TEST_ASAN
    ASSERT_NE(__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free), 0);
#endif
    Events e[3][3];
    TexturePattern patterns[3];
    for (int i = 0; i < 3; ++i) {
        // Numbers 0, 7 and 14 differ from the array indices, so the play list has to find patterns
        // by number.
        patterns[i].number = static_cast<uint8_t>(i * 7);
        for (int t = 0; t < 3; ++t) {
            for (int k = 0; k < 400; ++k) {
                const auto note = static_cast<uint8_t>(30 + (k * 7 + t) % 60);
                e[i][t].w.note_on(k % 5, 0, note, 90).note_off_running(3, note, 0).spacer();
            }
            patterns[i].blocks[t] = e[i][t].block();
        }
    }
    TexturePattern& first = patterns[0];
    TexturePlan plan = one_pattern_file(first, 96, 3);
    // Replaces the single pattern that one_pattern_file set up. The patterns and their event
    // storage are locals that outlive open_input.
    plan.patterns = patterns;
    plan.pattern_count = song_build ? 3 : 1;
    plan.play_count = 5;
    const uint8_t play[5] = {0, 7, 14, 7, 0};
    std::memcpy(plan.play_list, play, 5);
    ASSERT_TRUE(open_input(plan));
    c().track_staves[0] = 1;
    c().track_staves[1] = 2;
    c().track_staves[2] = 1;
    ASSERT_TRUE(write_bytes("out.str", {1, 2, 3}));  // replaced, as a user's earlier stream file

    allocations = 0;
    counting = true;
    // Only the writing is measured here; open_input has already read the header and tables.
    const bool written = write_stream_file(c(), input_, "out.str");
    counting = false;
    EXPECT_TRUE(written);
    EXPECT_EQ(allocations.load(), 0);
    const auto lists = stream_lists(read_bytes("out.str"));
    ASSERT_EQ(lists.size(), 4u);
    // Five plays of 400 notes give 2000 in a song; a pattern file holds its 400 once.
    EXPECT_EQ(lists[0].size(), song_build ? 2000u : 400u);

    // The counter does see allocations.
    counting = true;
    auto* probe = new std::vector<int>(100);
    counting = false;
    delete probe;
    EXPECT_GT(allocations.load(), 0);
#ifdef CONVERT_TEST_ASAN
    // So does the sanitizer's hook, for a C allocation that bypasses the wrapper.
    allocations = 0;
    counting = true;
    void* raw = __real_malloc(16);
    counting = false;
    free(raw);
    // Exactly one, because __real_malloc skips count() and leaves the hook as the only counter.
    EXPECT_EQ(allocations.load(), 1);
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
#endif
}
#endif

}  // namespace
}  // namespace convert_test
