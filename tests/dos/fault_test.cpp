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
    std::string failed_file;  // the file the first failing call was about
    int failures = 0;
};

FaultPlan plan;

std::string path_of_fd(int fd) {
    char link[4096] = {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (readlink(proc.c_str(), link, sizeof link - 1) < 0) return "?";
    return fs::path(link).filename().string();
}

bool fails(Call call, const std::string& file) {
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
    if (fails(write_call, path_of_fd(fd))) return -1;
    return pwrite(fd, data, count, position);
}
int faulty_fsync(int fd) {
    if (fails(fsync_call, path_of_fd(fd))) return -1;
    return fsync(fd);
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
    explicit Injection(Call call = read_call, int at = 0, bool rest = false, int error = EIO) {
        plan = FaultPlan{};
        plan.call = call;
        plan.at = at;
        plan.rest = rest;
        plan.error = error;
        dos_system_calls = {faulty_pread, faulty_pwrite, faulty_fsync, faulty_rename, faulty_close};
    }
    ~Injection() { dos_system_calls = dos_real_system_calls; }
};

// The error each kind of call fails with, and whether the failure goes on.
struct FaultKind {
    Call call;
    int error;
    bool rest;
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

// Every byte of `after` is the byte `before` had or, inside the block's place, the byte
// the block puts there; the length stays.
testing::AssertionResult only_block_bytes(const Bytes& before, const Bytes& after, uint32_t offset,
                                          const Bytes& block, bool whole) {
    if (after.size() != before.size()) return testing::AssertionFailure() << "length changed";
    for (size_t i = 0; i < after.size(); ++i) {
        const bool inside = i >= offset && i < offset + block.size();
        const bool is_new = inside && after[i] == block[i - offset];
        if (whole && inside && !is_new)
            return testing::AssertionFailure() << "block byte " << i << " not written";
        if (!is_new && after[i] != before[i])
            return testing::AssertionFailure() << "byte " << i << " changed";
    }
    return testing::AssertionSuccess();
}

TEST(FaultInjection, AFailureInSaveSpoilsNoFileAndSaveGoesOn) {
    ScratchDir dir("fault_test", ScratchDir::enter);
    Tally tally;
    const std::map<std::string, MzFile> files = suite_files();
    const Bytes earlier_cfg(168, 0x11);
    auto restore = [&] {
        for (const auto& [name, file] : files) ASSERT_TRUE(write_bytes(name, file.bytes));
        ASSERT_TRUE(write_bytes("zen.cfg", earlier_cfg));
    };
    const SettingsBlock block = new_block();
    const Bytes& bytes = block_of(block);
    const Bytes new_cfg(bytes.begin(), bytes.begin() + hardware_block_size);

    restore();
    FaultPlan counted;
    {
        Injection none;
        save_settings(block);
        counted = plan;
    }
    ASSERT_EQ(read_bytes("zen.cfg"), new_cfg);
    ASSERT_GE(counted.counts[write_call], 3 * install_count);
    ASSERT_EQ(counted.counts[close_call], install_count + 1);

    for (const FaultKind& kind : fault_kinds) {
        for (int at = 1; at <= counted.counts[kind.call]; ++at) {
            SCOPED_TRACE(std::string(call_names[kind.call]) + " " + std::to_string(at) + " " +
                         std::strerror(kind.error) + (kind.rest ? " from then on" : ""));
            restore();
            std::string failed;
            {
                Injection fault(kind.call, at, kind.rest, kind.error);
                save_settings(block);
                failed = plan.failed_file;
            }
            tally.count(kind.call);
            const std::map<std::string, Bytes> after = directory_files();
            std::set<std::string> expected_names = {"zen.cfg"};
            for (const auto& [name, file] : files) expected_names.insert(name);
            EXPECT_EQ(names_of(after), expected_names);
            // With a disk that stays full, every file from the failing one on may be short
            // of its block; otherwise only the file the failure hit.
            bool reached = false;
            for (const InstallEntry& entry : install_list) {
                const MzFile& file = files.at(entry.name);
                reached = reached || entry.name == failed;
                const bool spared = !(entry.name == failed || (kind.rest && reached));
                const uint16_t length = entry.with_fonts ? full_block_size : hardware_block_size;
                const Bytes written(bytes.begin(), bytes.begin() + length);
                EXPECT_TRUE(only_block_bytes(file.bytes, after.at(entry.name), file.block_offset,
                                             written, spared))
                    << entry.name;
            }
            // zen.cfg is spoiled by a failure of its own temporary file or its rename, or
            // by a disk that stays full; then the earlier one stays.
            const bool cfg_failed =
                failed.starts_with(".dos") || failed == "zen.cfg" || (kind.rest && !failed.empty());
            EXPECT_EQ(after.at("zen.cfg"), cfg_failed ? earlier_cfg : new_cfg)
                << "failed in " << failed;
            EXPECT_EQ(tally.temporaries_left, 0);
        }
    }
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
