// Failing system calls under the DOS layer: a stream write and a Save run again and again,
// each time with one chosen read, write, fsync, rename or close failing. Whatever fails,
// the earlier files stay whole, nothing but the files written is changed, and no
// temporary file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "conversion.h"
#include "dos.h"
#include "dos_calls.h"
#include "files.h"
#include "input_reader.h"
#include "midi_writer.h"
#include "mz_writer.h"
#include "settings_block.h"
#include "stream_file.h"
#include "texture_file.h"
#include "texture_writer.h"

namespace fs = std::filesystem;

namespace {

enum Call { read_call, write_call, fsync_call, rename_call, close_call, call_kinds };
const char* const call_names[call_kinds] = {"read", "write", "fsync", "rename", "close"};

// Which call fails: the `at`-th call of `call` (counted from 1), and with `rest` every
// later one of that kind too (a disk that stays full).
struct FaultPlan {
    int counts[call_kinds] = {};
    Call call = read_call;
    int at = 0;  // 0: nothing fails
    bool rest = false;
    int error = EIO;
    // The first failing write stores this many bytes of its data (fewer than asked: half
    // for -1) and reports them: a short write. Later failing ones store nothing.
    int short_bytes = 0;
    // A failing write that stores half its data, raises this signal, then stores the rest:
    // a signal in the middle of the write.
    int signal = 0;
    std::string failed_file;  // the file the first failing call was about
    int failures = 0;
    // The layer's temporary files in the order the calls first name them, and for each
    // write the place in that order of the temporary file it went to (-1: another file).
    std::vector<std::string> temporaries;
    std::vector<int> write_temporaries;
};

FaultPlan plan;

std::string path_of_fd(int fd) {
    char link[4096] = {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (readlink(proc.c_str(), link, sizeof link - 1) < 0) return "?";
    return fs::path(link).filename().string();
}

// The place of a temporary file in the plan's order, added when new; -1 for another file.
int temporary_index(const std::string& file) {
    if (!file.starts_with(".dos")) return -1;
    const auto at = std::find(plan.temporaries.begin(), plan.temporaries.end(), file);
    if (at != plan.temporaries.end()) return static_cast<int>(at - plan.temporaries.begin());
    plan.temporaries.push_back(file);
    return static_cast<int>(plan.temporaries.size()) - 1;
}

bool fails(Call call, const std::string& file) {
    const int index = temporary_index(file);
    if (call == write_call) plan.write_temporaries.push_back(index);
    const int n = ++plan.counts[call];
    if (plan.at == 0 || call != plan.call || n < plan.at || (n > plan.at && !plan.rest))
        return false;
    if (plan.failures++ == 0) plan.failed_file = file;
    errno = plan.error;
    return true;
}

ssize_t faulty_pread(int fd, void* data, size_t count, off_t position) {
    if (fails(read_call, path_of_fd(fd))) return -1;
    return pread(fd, data, count, position);
}
ssize_t faulty_pwrite(int fd, const void* data, size_t count, off_t position) {
    if (!fails(write_call, path_of_fd(fd))) return pwrite(fd, data, count, position);
    const size_t half = count / 2;
    if (plan.signal != 0) {
        const auto* bytes = static_cast<const char*>(data);
        if (pwrite(fd, bytes, half, position) != static_cast<ssize_t>(half)) return -1;
        raise(plan.signal);
        const ssize_t rest = pwrite(fd, bytes + half, count - half, position + half);
        return rest < 0 ? static_cast<ssize_t>(half) : static_cast<ssize_t>(half) + rest;
    }
    if (plan.short_bytes == 0 || count < 2 || plan.failures > 1) return -1;
    size_t part = plan.short_bytes < 0 ? half : static_cast<size_t>(plan.short_bytes);
    if (part >= count) part = count - 1;
    return pwrite(fd, data, part, position);
}
// What is tested is what the layer does with each outcome of a sync, not the disk: a
// sync that goes through does nothing, so that the many runs stay quick.
int faulty_fsync(int fd) {
    if (fails(fsync_call, path_of_fd(fd))) return -1;
    return 0;
}
int faulty_rename(const char* from, const char* to) {
    if (fails(rename_call, fs::path(to).filename().string())) return -1;
    return rename(from, to);
}
int faulty_close(int fd) {
    if (fails(close_call, path_of_fd(fd))) {
        close(fd);  // the descriptor is gone whatever close reports
        return -1;
    }
    return close(fd);
}

// Routes the DOS layer's calls through the plan while it lives.
struct Injection {
    explicit Injection(Call call = read_call, int at = 0, bool rest = false, int error = EIO,
                       int short_bytes = 0, int signal = 0) {
        plan = FaultPlan{};
        plan.call = call;
        plan.at = at;
        plan.rest = rest;
        plan.error = error;
        plan.short_bytes = short_bytes;
        plan.signal = signal;
        dos_system_calls = {faulty_pread, faulty_pwrite, faulty_fsync, faulty_rename, faulty_close};
    }
    ~Injection() { dos_system_calls = dos_real_system_calls; }
};

// The error each kind of call fails with, and whether the failure goes on.
struct FaultKind {
    Call call;
    int error;
    bool rest;
    int short_bytes = 0;  // a write: stores this many bytes instead (-1: half)
};
const FaultKind fault_kinds[] = {
    {read_call, EIO, false},  {write_call, ENOSPC, false}, {write_call, ENOSPC, true},
    {write_call, EIO, false}, {fsync_call, EIO, false},    {rename_call, EXDEV, false},
    {close_call, EIO, false},
};

std::map<std::string, Bytes> directory_files() {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::directory_iterator("."))
        files[e.path().filename().string()] = read_bytes(e.path().string());
    return files;
}

std::set<std::string> names_of(const std::map<std::string, Bytes>& files) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : files) names.insert(name);
    return names;
}

// The layer's temporary files in the current directory.
int temporaries_in_directory() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().filename().string().ends_with(".tmp")) ++n;
    return n;
}

// Totals over the runs of one test, shown at its end.
struct Tally {
    int injections = 0;
    int by_kind[call_kinds] = {};
    int temporaries_left = 0;

    void count(Call call) {
        ++injections;
        ++by_kind[call];
        for (const auto& e : fs::directory_iterator(".")) {
            if (e.path().filename().string().ends_with(".tmp")) ++temporaries_left;
        }
    }
    ~Tally() {
        std::printf("fault injections: %d (", injections);
        for (int k = 0; k < call_kinds; ++k)
            std::printf("%s%s %d", k ? ", " : "", call_names[k], by_kind[k]);
        std::printf("); temporary files left: %d\n", temporaries_left);
    }
};

// ---- the stream write ----

// A song of six tracks with enough notes for several writes of the stream buffer.
Bytes busy_song() {
    static uint8_t events[6][20000];
    TexturePattern pattern{};
    for (int t = 0; t < 6; ++t) {
        TextureEvents e(events[t], sizeof events[t]);
        for (int i = 0; i < 1500; ++i) {
            e.note_on(i == 0 ? 0 : 30, static_cast<uint8_t>(t), static_cast<uint8_t>(40 + i % 40),
                      90);
            e.note_off(30, static_cast<uint8_t>(t), static_cast<uint8_t>(40 + i % 40));
        }
        pattern.blocks[t] = e.block();
    }
    TexturePlan p = texture_song(120, 6);
    p.patterns = &pattern;
    p.pattern_count = 1;
    // Two passes of the pattern: 3000 notes a track, several fills of the output buffer.
    p.play_count = 2;
    p.play_list[0] = 0;
    p.play_list[1] = 0;
    Bytes data(texture_file_size(p));
    data.resize(write_texture(p, data.data(), static_cast<uint32_t>(data.size())));
    return data;
}

// Opens the song as the converter does and writes "song.str"; the result of the write.
bool convert_song(Conversion& c) {
    const int16_t input = dos_open("song.sng");
    if (input < 0) return false;
    bool written = false;
    if (read_file_header(c, input)) {
        read_song_tables(c, input);
        std::memset(c.track_staves, 0, sizeof c.track_staves);
        c.track_staves[0] = 1;
        c.track_staves[1] = 2;
        c.track_staves[2] = 1;
        c.track_staves[3] = 1;
        c.track_staves[4] = 1;
        c.track_staves[5] = 1;
        written = write_stream_file(c, input, "song.str");
    }
    dos_close(input);
    return written;
}

TEST(FaultInjection, AFailedStreamWriteKeepsTheEarlierStreamFile) {
    ScratchDir dir("fault_test", ScratchDir::enter);
    Tally tally;
    auto c = std::make_unique<Conversion>();
    const Bytes song = busy_song();
    ASSERT_TRUE(write_bytes("song.sng", song));
    const Bytes earlier(700, 0x3C);

    // A run without faults: the calls there are to fail, and the file a good run gives.
    FaultPlan counted;
    {
        Injection none;
        ASSERT_TRUE(convert_song(*c));
        counted = plan;
    }
    const Bytes good = read_bytes("song.str");
    ASSERT_GT(good.size(), 150000u);
    ASSERT_GE(counted.counts[write_call], 4);
    ASSERT_GE(counted.counts[read_call], 2);

    for (const FaultKind& kind : fault_kinds) {
        for (int at = 1; at <= counted.counts[kind.call]; ++at) {
            SCOPED_TRACE(std::string(call_names[kind.call]) + " " + std::to_string(at) + " " +
                         std::strerror(kind.error) + (kind.rest ? " from then on" : ""));
            ASSERT_TRUE(write_bytes("song.str", earlier));
            bool written;
            std::string failed_file;
            {
                Injection fault(kind.call, at, kind.rest, kind.error);
                written = convert_song(*c);
                failed_file = plan.failed_file;
            }
            tally.count(kind.call);
            const std::map<std::string, Bytes> after = directory_files();
            EXPECT_EQ(names_of(after), (std::set<std::string>{"song.sng", "song.str"}));
            EXPECT_EQ(tally.temporaries_left, 0);
            EXPECT_EQ(after.at("song.sng"), song);
            // Closing the input goes wrong after the stream file is complete.
            const bool input_close = kind.call == close_call && failed_file == "song.sng";
            EXPECT_EQ(written, input_close);
            EXPECT_EQ(after.at("song.str"), input_close ? good : earlier);
        }
    }
}

// A MIDI file of six tracks of 6000 notes: the reader fills its window again and again.
void write_busy_midi(const char* path) {
    static uint8_t storage[6][80000];
    MidiChunk chunks[6];
    for (int t = 0; t < 6; ++t) {
        MidiEvents e(storage[t], sizeof storage[t]);
        for (int i = 0; i < 6000; ++i) {
            const auto pitch = static_cast<uint8_t>(40 + i % 40);
            e.note_on(i == 0 ? 0 : 60, static_cast<uint8_t>(t), pitch, 90)
                .note_off(60, static_cast<uint8_t>(t), pitch);
        }
        e.end_of_track();
        chunks[t] = midi_track(e);
    }
    MidiPlan plan;
    plan.chunks = chunks;
    plan.chunk_count = 6;
    ASSERT_TRUE(write_midi_file(plan, path));
}

// Opens the MIDI file as vammid.exe does and writes "song.str"; the result of the write.
bool convert_midi(Conversion& c) {
    const int16_t input = dos_open("song.mid");
    if (input < 0) return false;
    c.kind = InputKind::midi_file;
    bool written = false;
    if (accept_input_header(c, input)) {
        make_track_records(c, input);
        std::memset(c.track_staves, 0, sizeof c.track_staves);
        for (int t = 0; t < 6; ++t) c.track_staves[t] = 1;
        written = write_stream_file(c, input, "song.str");
    }
    dos_close(input);
    return written;
}

TEST(FaultInjection, AReadErrorInAMidiFileKeepsTheEarlierStreamFile) {
    ScratchDir dir("fault_test", ScratchDir::enter);
    auto c = std::make_unique<Conversion>();
    write_busy_midi("song.mid");
    const Bytes midi = read_bytes("song.mid");
    ASSERT_GT(midi.size(), 2 * midi_window_size);
    FaultPlan counted;
    {
        Injection none;
        ASSERT_TRUE(convert_midi(*c));
        counted = plan;
    }
    ASSERT_GT(read_bytes("song.str").size(), 20000u);
    ASSERT_GE(counted.counts[read_call], 4);
    const Bytes earlier(700, 0x3C);
    int injections = 0;
    for (const bool rest : {false, true}) {
        for (int at = 1; at <= counted.counts[read_call]; ++at) {
            SCOPED_TRACE("read " + std::to_string(at) + (rest ? " from then on" : ""));
            ASSERT_TRUE(write_bytes("song.str", earlier));
            bool written;
            {
                Injection fault(read_call, at, rest, EIO);
                written = convert_midi(*c);
            }
            ++injections;
            EXPECT_FALSE(written);
            const std::map<std::string, Bytes> after = directory_files();
            EXPECT_EQ(names_of(after), (std::set<std::string>{"song.mid", "song.str"}));
            EXPECT_EQ(after.at("song.str"), earlier);
            EXPECT_EQ(after.at("song.mid"), midi);
        }
    }
    std::printf("read errors injected into MIDI conversions: %d\n", injections);
}

// ---- Save ----

std::map<std::string, MzFile> suite_files() {
    std::map<std::string, MzFile> files;
    for (int i = 0; i < install_count; ++i) {
        const InstallEntry& entry = install_list[i];
        MzPlan p;
        p.layout = entry.layout == BlockLayout::stack ? MzLayout::stack : MzLayout::relocation;
        p.header_paragraphs = static_cast<uint16_t>(2 + i);
        p.data_paragraph = static_cast<uint16_t>(3 + 5 * i);
        p.relocation_table = static_cast<uint16_t>(30 + 2 * i);
        p.item_offset = static_cast<uint16_t>(6 * i);
        files[entry.name] = build_mz(p);
    }
    return files;
}

SettingsBlock new_block() {
    SettingsBlock block = builtin_settings;
    std::strcpy(block.hardware.work_directory, "c:\\music\\");
    std::strcpy(block.hardware.program_directory, "c:\\suite\\");
    block.hardware.printer_option = 1;
    block.laserjet_fonts[0].typeface = 42;
    std::strcpy(block.postscript_names[2], "Helvetica");
    return block;
}

const Bytes& block_of(const SettingsBlock& block) {
    static Bytes bytes;
    const auto* p = reinterpret_cast<const uint8_t*>(&block);
    bytes.assign(p, p + sizeof block);
    return bytes;
}

// What a program file holds after a Save: its earlier bytes, the same with the new block
// in place of the old one, or anything else (a torn block, a change elsewhere).
enum class Held { earlier, saved, torn };
const char* const held_names[] = {"earlier", "saved", "torn"};
// How a failed check names what a file holds.
void PrintTo(Held h, std::ostream* os) {
    *os << held_names[static_cast<int>(h)];
}

Held held_by(const Bytes& before, const Bytes& after, uint32_t offset, const Bytes& block) {
    if (after == before) return Held::earlier;
    Bytes saved = before;
    std::copy(block.begin(), block.end(), saved.begin() + offset);
    return after == saved ? Held::saved : Held::torn;
}

// A directory with every program file of the install list and an earlier "zen.cfg", and
// what a Save of new_block() leaves there: each file either as it was or with the new
// block whole, and the files reported as not written exactly those left as they were.
struct SaveScene {
    const std::map<std::string, MzFile> files = suite_files();
    const Bytes earlier_cfg = Bytes(168, 0x11);
    const SettingsBlock block = new_block();
    const Bytes bytes = block_of(block);
    const Bytes new_cfg = Bytes(bytes.begin(), bytes.begin() + hardware_block_size);

    void restore() const {
        for (const auto& [name, file] : files) ASSERT_TRUE(write_bytes(name, file.bytes));
        ASSERT_TRUE(write_bytes("zen.cfg", earlier_cfg));
    }
    Bytes block_for(const InstallEntry& entry) const {
        const uint16_t length = entry.with_fonts ? full_block_size : hardware_block_size;
        return Bytes(bytes.begin(), bytes.begin() + length);
    }
    // What each listed file holds now, in list order, with "zen.cfg" last (earlier or
    // saved; torn for anything else).
    std::vector<Held> held() const {
        std::vector<Held> out;
        for (const InstallEntry& entry : install_list) {
            const MzFile& file = files.at(entry.name);
            out.push_back(
                held_by(file.bytes, read_bytes(entry.name), file.block_offset, block_for(entry)));
        }
        const Bytes cfg = read_bytes("zen.cfg");
        out.push_back(cfg == earlier_cfg ? Held::earlier
                      : cfg == new_cfg   ? Held::saved
                                         : Held::torn);
        return out;
    }
    static std::string name_at(size_t i) {
        return i < install_count ? install_list[i].name : settings_file_name;
    }
};

TEST(FaultInjection, AFailureInSaveLeavesEveryBlockWholeAndNamesTheFilesNotWritten) {
    ScratchDir dir("fault_test", ScratchDir::enter);
    Tally tally;
    const SaveScene scene;
    scene.restore();
    FaultPlan counted;
    {
        Injection none;
        const SaveOutcome outcome = save_settings(scene.block);
        EXPECT_EQ(outcome.failed_count, 0);
        counted = plan;
    }
    for (Held h : scene.held()) ASSERT_EQ(h, Held::saved);
    // Each program file copied (a write or more) and its block written into the copy in
    // one write, zen.cfg as six writes; each copy and zen.cfg synced, closed and renamed.
    ASSERT_GE(counted.counts[write_call], 2 * install_count + 6);
    ASSERT_EQ(counted.counts[fsync_call], install_count + 1);
    ASSERT_EQ(counted.counts[close_call], install_count + 1);
    ASSERT_EQ(counted.counts[rename_call], install_count + 1);
    ASSERT_EQ(counted.temporaries.size(), install_count + 1u);

    // Every call of each kind failing once, short writes of the block (half of it, and 40
    // bytes as a full disk gives them), a disk that stays full, and one that fills in the
    // middle of a write: 162 bytes stored, then every later write refused.
    const FaultKind kinds[] = {
        {read_call, EIO, false},         {write_call, ENOSPC, false},
        {write_call, ENOSPC, true},      {write_call, EIO, false},
        {write_call, ENOSPC, false, -1}, {write_call, ENOSPC, false, 40},
        {write_call, ENOSPC, true, 162}, {fsync_call, EIO, false},
        {rename_call, EXDEV, false},     {close_call, EIO, false},
    };
    int held_counts[3] = {};
    for (const FaultKind& kind : kinds) {
        for (int at = 1; at <= counted.counts[kind.call]; ++at) {
            SCOPED_TRACE(std::string(call_names[kind.call]) + " " + std::to_string(at) + " " +
                         std::strerror(kind.error) + (kind.rest ? " from then on" : "") +
                         (kind.short_bytes ? " short" : ""));
            scene.restore();
            std::string failed;
            SaveOutcome outcome;
            {
                Injection fault(kind.call, at, kind.rest, kind.error, kind.short_bytes);
                outcome = save_settings(scene.block);
                // A temporary file stands for its target: each file of the Save makes one,
                // in order, until the first failure.
                const int index = temporary_index(plan.failed_file);
                failed = index < 0 ? plan.failed_file : SaveScene::name_at(index);
            }
            tally.count(kind.call);
            const std::vector<Held> held = scene.held();
            std::set<std::string> reported(outcome.failed, outcome.failed + outcome.failed_count);
            std::set<std::string> left;
            for (size_t i = 0; i < held.size(); ++i) {
                ++held_counts[static_cast<int>(held[i])];
                EXPECT_NE(held[i], Held::torn) << SaveScene::name_at(i);
                if (held[i] == Held::earlier) left.insert(SaveScene::name_at(i));
            }
            EXPECT_EQ(reported, left);
            // A single failure spares every file but the one it hit; a short write is
            // followed by the rest of its bytes.
            if (!kind.rest) {
                const bool harmless = kind.short_bytes != 0;
                EXPECT_EQ(left, harmless ? std::set<std::string>{} : std::set<std::string>{failed});
            }
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename());
            EXPECT_EQ(names.size(), install_count + 1u);
            EXPECT_EQ(tally.temporaries_left, 0);
        }
    }
    std::printf("files after the faulty Saves: %d earlier, %d saved, %d torn\n", held_counts[0],
                held_counts[1], held_counts[2]);
}

// zenset's own handling of an ending signal, as far as files go: the temporary files
// removed, then the signal's own end.
void remove_temporaries_and_end(int sig) {
    dos_remove_temporaries();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Runs a Save in a child process; returns its wait status. With `sig`, the `at`-th write
// of the Save stores half its bytes, raises the signal and stores the rest.
int save_in_child(const SaveScene& scene, int at, int sig) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM})
            signal(s, remove_temporaries_and_end);
        Injection fault(write_call, at, false, EIO, 0, sig);
        save_settings(scene.block);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(FaultInjection, ASignalDuringSaveEndsItAtOnceBetweenWholeFiles) {
    ScratchDir dir("fault_test", ScratchDir::enter);
    const SaveScene scene;
    // Which file each write of a Save goes to (the copies, then zen.cfg's temporary file).
    scene.restore();
    std::vector<int> file_of_write;
    {
        Injection none;
        save_settings(scene.block);
        file_of_write = plan.write_temporaries;
    }
    ASSERT_GE(file_of_write.size(), 2 * install_count + 6u);
    // A signal raised in the middle of each write of the Save ends the program at once: the
    // files before the one being written are saved, that one (its copy removed) and the
    // rest are as they were.
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM};
    int runs = 0, ended = 0;
    int held_counts[3] = {};
    for (const int sig : signals) {
        for (int at = 1; at <= static_cast<int>(file_of_write.size()); ++at) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " in write " + std::to_string(at));
            scene.restore();
            const int status = save_in_child(scene, at, sig);
            ++runs;
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
            ++ended;
            const std::vector<Held> held = scene.held();
            for (size_t i = 0; i < held.size(); ++i) {
                ++held_counts[static_cast<int>(held[i])];
                const bool done = static_cast<int>(i) < file_of_write[at - 1];
                EXPECT_EQ(held[i], done ? Held::saved : Held::earlier) << SaveScene::name_at(i);
            }
            EXPECT_EQ(temporaries_in_directory(), 0);
        }
    }
    // kill -9 cannot be caught: sent at growing delays, it still finds every file earlier
    // or saved, as each is replaced whole by its copy; the copy it leaves is removed by
    // the next run's sweep.
    int killed = 0;
    for (int delay_us = 0; delay_us < 200000 && killed < 40; delay_us += 250 + delay_us / 10) {
        scene.restore();
        const pid_t pid = fork();
        if (pid == 0) {
            save_settings(scene.block);
            _exit(0);
        }
        usleep(static_cast<useconds_t>(delay_us));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ++runs;
        if (WIFSIGNALED(status)) ++killed;
        for (Held h : scene.held()) {
            ++held_counts[static_cast<int>(h)];
            EXPECT_NE(h, Held::torn) << "kill -9 after " << delay_us << " us";
        }
        dos_remove_stale_temporaries();
        EXPECT_EQ(temporaries_in_directory(), 0);
    }
    std::printf(
        "Saves ended by signals: %d of %d runs (%d by kill -9); files after them: %d "
        "earlier, %d saved, %d torn\n",
        ended + killed, runs, killed, held_counts[0], held_counts[1], held_counts[2]);
    EXPECT_GT(killed, 0);
}

// ---- the running program file ----

// A copy of sleep started from the current directory, for a program file that is running.
struct RunningProgram {
    pid_t pid = -1;
    explicit RunningProgram(const char* name) {
        fs::copy_file("/bin/sleep", name, fs::copy_options::overwrite_existing);
        chmod(name, 0755);
        pid = fork();
        if (pid == 0) {
            execl(name, name, "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string proc = "/proc/" + std::to_string(pid) + "/exe";
        for (int i = 0; i < 500; ++i) {
            char link[4096] = {};
            if (readlink(proc.c_str(), link, sizeof link - 1) > 0 &&
                fs::path(link).filename() == fs::path(name).filename())
                return;
            usleep(10000);
        }
    }
    ~RunningProgram() {
        kill(pid, SIGKILL);
        int status;
        waitpid(pid, &status, 0);
    }
};

TEST(FaultInjection, AFailedCopyOfARunningProgramFileLeavesItAsItWas) {
    ScratchDir dir("fault_test", ScratchDir::enter);
    Tally tally;
    // The first write copies the file; each call of the copy and of the close fails once.
    FaultPlan counted;
    Bytes original;
    {
        RunningProgram program("prog.exe");
        const int fd = open("prog.exe", O_RDWR);
        if (fd >= 0) {
            close(fd);
            GTEST_SKIP() << "running program files are writable here";
        }
        original = read_bytes("prog.exe");
        Injection none;
        const int16_t h = dos_open("prog.exe");
        ASSERT_GE(h, 0);
        ASSERT_EQ(dos_seek(h, 8, from_start), 8);
        ASSERT_EQ(dos_write(h, "\x04\x00", 2), 2);
        ASSERT_TRUE(dos_close(h));
        counted = plan;
    }
    Bytes changed = original;
    changed[8] = 4;
    changed[9] = 0;
    ASSERT_EQ(read_bytes("prog.exe"), changed);

    for (const FaultKind& kind : fault_kinds) {
        if (kind.rest) continue;
        for (int at = 1; at <= counted.counts[kind.call]; ++at) {
            SCOPED_TRACE(std::string(call_names[kind.call]) + " " + std::to_string(at));
            RunningProgram program("prog.exe");
            bool closed;
            {
                Injection fault(kind.call, at, false, kind.error);
                const int16_t h = dos_open("prog.exe");
                ASSERT_GE(h, 0);
                dos_seek(h, 8, from_start);
                dos_write(h, "\x05\x00", 2);
                closed = dos_close(h);
            }
            tally.count(kind.call);
            EXPECT_FALSE(closed);
            EXPECT_EQ(read_bytes("prog.exe"), original);
            EXPECT_EQ(names_of(directory_files()), std::set<std::string>{"prog.exe"});
        }
    }
}

}  // namespace
