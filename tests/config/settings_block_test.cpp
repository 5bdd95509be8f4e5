// The settings block in program files: where it is found, what an install writes, the
// Save sequence with "zen.cfg", and the load at start.
#include "settings_block.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "installed_bytes.h"
#include "mz_writer.h"

namespace {

namespace fs = std::filesystem;

// A block whose every byte is set, including those after the texts' NULs, so that a
// field copied short or shifted shows.
SettingsBlock patterned_block(uint8_t seed) {
    SettingsBlock block;
    auto* bytes = reinterpret_cast<uint8_t*>(&block);
    // The multiplier 11 is odd, so no value repeats within any 256 consecutive bytes and a block
    // written one byte off fails the comparison. With seed 3 the bytes run 3, 14, 25 and wrap at
    // 256.
    for (size_t i = 0; i < sizeof block; ++i) bytes[i] = static_cast<uint8_t>(i * 11 + seed);
    // strcpy replaces only the text and its NUL, so the pattern stays in the rest of each
    // directory field.
    std::strcpy(block.hardware.work_directory, "c:\\work\\");
    std::strcpy(block.hardware.program_directory, "c:\\prog\\");
    block.hardware.color_option = 1;
    return block;
}

// Picks the installer that matches the layout the fixture was built with. In these tests a result
// of 0 or more means only that the file was opened, even when the rule then refused it; -1 means
// it was not opened.
int16_t install(const SettingsBlock& block, const char* name, MzLayout layout,
                uint16_t with_fonts) {
    return layout == MzLayout::stack ? install_stack_layout(block, name, with_fonts)
                                     : install_relocation_layout(block, name, with_fonts);
}

// ---- The place of the block ----

struct PlaceCase {
    // Also becomes the test's name suffix, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char* what;
    MzPlan plan;
    // Passed on to the installer; any nonzero value makes the test expect full_block_size bytes
    // instead of hardware_block_size.
    uint16_t with_fonts;
    bool cut_after_block;  // the file ends right behind the block
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.what;
}

class BlockPlace : public testing::TestWithParam<PlaceCase> {};

// Builds a program file, installs a patterned block and compares the whole file, so a wrong place,
// a wrong length and a stray write elsewhere each fail.
TEST_P(BlockPlace, InstallWritesExactlyTheBlockThere) {
    ScratchDir dir("config_test", ScratchDir::enter);
    const PlaceCase& c = GetParam();
    const uint16_t length = c.with_fonts ? full_block_size : hardware_block_size;
    MzPlan plan = c.plan;
    // The plan is built once just to learn where the block lands, then built again cut at the
    // block's end. That is the shortest file that must still be accepted, so a size check off by
    // one fails here.
    if (c.cut_after_block) plan.truncate_to = build_mz(plan).block_offset + length;
    const MzFile file = build_mz(plan);
    ASSERT_TRUE(write_bytes("prog.exe", file.bytes));

    const SettingsBlock block = patterned_block(3);
    EXPECT_GE(install(block, "prog.exe", plan.layout, c.with_fonts), 0);
    EXPECT_TRUE(installed_at(file.bytes, read_bytes("prog.exe"), file.block_offset,
                             block_bytes(block, length)));
}

// Leaves plan.layout at its default, which must be the stack layout, since the tests choose the
// installer from that field.
MzPlan stack_plan(uint16_t header, uint16_t stack_segment) {
    MzPlan plan;
    plan.header_paragraphs = header;
    plan.data_paragraph = stack_segment;
    return plan;
}

// `table` is the file offset of the relocation table, `item` the place of the relocated word in
// the program image, and `paragraph` the value of that word, which leads to the data segment.
MzPlan relocation_plan(uint16_t header, uint16_t table, uint16_t item, uint16_t paragraph) {
    MzPlan plan;
    plan.layout = MzLayout::relocation;
    plan.header_paragraphs = header;
    plan.relocation_table = table;
    plan.item_offset = item;
    plan.data_paragraph = paragraph;
    return plan;
}

// The cases sit on arithmetic limits. A paragraph is 16 bytes, so 2048 gives 32768, one more than
// a signed 16-bit number holds, and 0x8000 + 0xF000 gives 0x17000 paragraphs, which no longer fits
// in 16 bits. Offsets therefore have to be computed in a wider type. The cases with `true` end
// right behind the block.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BlockPlace,
    testing::Values(
        PlaceCase{"stack_hardware", stack_plan(2, 4), 0, false},
        PlaceCase{"stack_fonts", stack_plan(2, 4), 1, false},
        PlaceCase{"stack_segment_zero", stack_plan(2, 0), 1, false},
        PlaceCase{"stack_smallest_header", stack_plan(2, 1), 0, true},
        PlaceCase{"stack_beyond_64k", stack_plan(0x20, 0x1234), 1, false},
        PlaceCase{"stack_large_header_and_segment", stack_plan(0x8000, 0xF000), 0, true},
        PlaceCase{"stack_exact_fit_with_fonts", stack_plan(4, 7), 1, true},
        PlaceCase{"relocation_hardware", relocation_plan(2, 28, 2, 4), 0, false},
        PlaceCase{"relocation_fonts", relocation_plan(2, 28, 2, 4), 1, false},
        PlaceCase{"relocation_paragraph_2048", relocation_plan(2, 28, 2, 2048), 1, false},
        PlaceCase{"relocation_paragraph_ffff", relocation_plan(4, 40, 16, 0xFFFF), 0, true},
        PlaceCase{"relocation_item_after_block", relocation_plan(2, 28, 0x9000, 3), 1, false},
        PlaceCase{"relocation_table_after_header", relocation_plan(2, 0x2000, 0, 1), 0, false},
        PlaceCase{"relocation_exact_fit", relocation_plan(3, 30, 4, 9), 1, true}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.what); });

// ---- Files that fail the rule ----

struct RejectCase {
    const char* what;
    MzPlan plan;
    uint16_t with_fonts;
    // At 0 the plan is used as it stands, including a length already set by cut().
    int32_t cut_from_block_end;  // when not 0: file cut to block end + this (negative)
};

void PrintTo(const RejectCase& c, std::ostream* os) {
    *os << c.what;
}

class RejectedFile : public testing::TestWithParam<RejectCase> {};

// The counterpart of BlockPlace: the installer must report the file as opened, yet write nothing,
// not even the part of the block that would fit.
TEST_P(RejectedFile, IsOpenedButLeftByteForByte) {
    ScratchDir dir("config_test", ScratchDir::enter);
    const RejectCase& c = GetParam();
    MzPlan plan = c.plan;
    if (c.cut_from_block_end != 0) {
        const uint16_t length = c.with_fonts ? full_block_size : hardware_block_size;
        // With -1 the file lacks just the last byte of the block: for the hardware settings, 167
        // of the 168 bytes are there.
        plan.truncate_to = build_mz(plan).block_offset + length + c.cut_from_block_end;
    }
    const Bytes before = build_mz(plan).bytes;
    ASSERT_TRUE(write_bytes("prog.exe", before));

    EXPECT_GE(install(patterned_block(5), "prog.exe", plan.layout, c.with_fonts), 0);
    EXPECT_EQ(read_bytes("prog.exe"), before);
}

// Sets an absolute file length, unlike cut_from_block_end, which counts from the block's end. The
// plan is taken by value, so the caller's copy keeps its length.
MzPlan cut(MzPlan plan, uint32_t length) {
    plan.truncate_to = length;
    return plan;
}

// Headers of 0 and 1 paragraphs fail while 2 passes in BlockPlace, which fixes the lower bound.
// Lengths 9, 15 and 25 each keep only the first byte of a two-byte header field: header size at 8,
// stack segment at 14, relocation table offset at 24. The case cut by 400 bytes needs
// full_block_size to be at least 168 + 400, or the hardware settings would not fit either.
INSTANTIATE_TEST_SUITE_P(
    Rule, RejectedFile,
    testing::Values(
        RejectCase{"header_of_one_paragraph", stack_plan(1, 4), 0, 0},
        RejectCase{"header_of_no_paragraphs", stack_plan(0, 4), 1, 0},
        RejectCase{"relocation_header_of_one_paragraph", relocation_plan(1, 28, 2, 4), 0, 0},
        RejectCase{"one_byte_file", cut(stack_plan(2, 4), 1), 0, 0},
        RejectCase{"ends_inside_header_size", cut(stack_plan(2, 4), 9), 0, 0},
        RejectCase{"ends_inside_stack_segment", cut(stack_plan(2, 4), 15), 0, 0},
        RejectCase{"ends_inside_relocation_offset", cut(relocation_plan(2, 28, 2, 4), 25), 0, 0},
        RejectCase{"block_one_byte_short", stack_plan(2, 4), 0, -1},
        RejectCase{"fonts_do_not_fit", stack_plan(2, 4), 1, -1},
        RejectCase{"fonts_do_not_fit_hardware_would", stack_plan(2, 4), 1, -400},
        RejectCase{"stack_segment_far_beyond_end", cut(stack_plan(2, 0xF000), 4000), 0, 0},
        RejectCase{"relocation_block_short", relocation_plan(2, 28, 2, 2048), 1, -1},
        RejectCase{"relocation_table_beyond_end", cut(relocation_plan(2, 0x4000, 2, 4), 1000), 0,
                   0},
        RejectCase{"relocation_item_beyond_end", cut(relocation_plan(2, 28, 0x4000, 4), 1000), 0,
                   0},
        RejectCase{"relocated_paragraph_beyond_end", cut(relocation_plan(2, 28, 2, 0x8000), 2000),
                   0, 0}),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.what); });

TEST(Install, MissingOrReadOnlyFileIsNotOpened) {
    ScratchDir dir("config_test", ScratchDir::enter);
    const SettingsBlock block = patterned_block(9);
    EXPECT_EQ(install_stack_layout(block, "absent.exe", 1), -1);
    EXPECT_EQ(install_relocation_layout(block, "absent.exe", 0), -1);
    // Opening for writing must not create the file as a side effect.
    EXPECT_FALSE(fs::exists("absent.exe"));

    const Bytes before = build_mz(stack_plan(2, 4)).bytes;
    ASSERT_TRUE(write_bytes("locked.exe", before));
    // Mode 0444 stops only an ordinary user; root passes the permission check, so the -1 below
    // depends on running without root rights.
    ASSERT_EQ(chmod("locked.exe", 0444), 0);
    EXPECT_EQ(install_stack_layout(block, "locked.exe", 0), -1);
    EXPECT_EQ(read_bytes("locked.exe"), before);
}

// Covers both single installers, the whole Save and the load, all in a directory where the listed
// names are links.
TEST(Install, ASymbolicLinkIsNamedAsNotWrittenAndItsTargetNeverWritten) {
    ScratchDir dir("config_test", ScratchDir::enter);
    fs::create_directory("elsewhere");
    const MzFile target = build_mz(stack_plan(2, 4));
    ASSERT_TRUE(write_bytes("elsewhere/program.exe", target.bytes));
    // Every listed name, zenset.exe among them, a link to the same file elsewhere.
    for (const InstallEntry& entry : install_list)
        fs::create_symlink("elsewhere/program.exe", entry.name);
    // zen.cfg is made as a whole: the link is replaced, its target kept.
    ASSERT_TRUE(write_bytes("elsewhere/user.txt", {'u'}));
    fs::create_symlink("elsewhere/user.txt", "zen.cfg");
    const SettingsBlock block = patterned_block(12);

    EXPECT_EQ(install_stack_layout(block, "brunok.exe", 1), -1);
    EXPECT_EQ(install_relocation_layout(block, "TARNOL.EXE", 1), -1);
    const SaveOutcome outcome = save_settings(block);
    // Each link is named as a file the Save could not write, in the list's order.
    ASSERT_EQ(outcome.failed_count, install_count);
    // The count is asserted first because this loop reads as many entries of outcome.failed as
    // there are listed files.
    for (int i = 0; i < install_count; ++i) EXPECT_STREQ(outcome.failed[i], install_list[i].name);
    EXPECT_EQ(read_bytes("elsewhere/program.exe"), target.bytes);
    // The links must survive as links: a Save that put a regular file in their place would leave
    // the target intact and still be wrong.
    for (const InstallEntry& entry : install_list) EXPECT_TRUE(fs::is_symlink(entry.name));
    EXPECT_FALSE(fs::is_symlink("zen.cfg"));
    EXPECT_EQ(fs::file_size("zen.cfg"), sizeof(HardwareSettings));
    EXPECT_EQ(read_bytes("elsewhere/user.txt"), Bytes{'u'});
    // The load does not take its block through a link either.
    const Bytes loaded_block = block_bytes(block, full_block_size);
    // A complete patterned block is put behind the link, so a load that followed it would succeed
    // and change `loaded`. Starting from the built-in values makes that visible.
    Bytes linked = target.bytes;
    std::copy(loaded_block.begin(), loaded_block.end(), linked.begin() + target.block_offset);
    ASSERT_TRUE(write_bytes("elsewhere/program.exe", linked));
    SettingsBlock loaded = builtin_settings;
    EXPECT_EQ(load_own_settings(loaded, "zenset.exe"), -1);
    EXPECT_EQ(block_bytes(loaded, full_block_size), block_bytes(builtin_settings, full_block_size));
}

// ---- Save ----

// Every listed program file, each with a layout of its own, all with room for the whole
// block so that a write of the wrong length shows.
std::map<std::string, MzFile> write_suite_fixtures() {
    // The map is sorted by name, not by install order, so callers that check the order must walk
    // install_list and use the map only for lookup.
    std::map<std::string, MzFile> files;
    for (int i = 0; i < install_count; ++i) {
        const InstallEntry& entry = install_list[i];
        const uint16_t n = static_cast<uint16_t>(i);
        // The numbers grow with the index so that no two files of one layout share a plan. For
        // index 3 a stack file gets header 5 and segment 18, a relocation file header 5, table 36,
        // item 18 and paragraph 2043.
        const MzPlan plan = entry.layout == BlockLayout::stack
                                ? stack_plan(2 + n, 3 + 5 * n)
                                : relocation_plan(2 + n, 30 + 2 * n, 6 * n, 2040 + n);
        files[entry.name] = build_mz(plan);
        write_bytes(entry.name, files[entry.name].bytes);
    }
    return files;
}

// Names of the files of a directory written to, or moved into it, in order; repeated
// writes to one file count once.
class WriteLog {
  public:
    // Non-blocking, so that names() ends when the queue is empty instead of waiting for another
    // event.
    explicit WriteLog(const fs::path& dir) : fd_(inotify_init1(IN_NONBLOCK)) {
        // IN_MODIFY reports writes in place, IN_MOVED_TO a file renamed into the directory.
        // Changes of mode and deletions are not recorded.
        if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_MODIFY | IN_MOVED_TO);
    }
    ~WriteLog() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Reading removes the events from the queue, so a second call returns only what happened since
    // the first.
    std::vector<std::string> names() {
        std::vector<std::string> result;
        // Aligned for inotify_event because the records are read in place through a cast pointer.
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // Only neighbouring repeats are merged: writes to a, a, b, a give a, b, a, so a
                // file written again later still shows.
                if (event->len > 0 && (result.empty() || result.back() != event->name))
                    result.emplace_back(event->name);
                // Records vary in length: `len` counts the name with its NUL padding, and is 0
                // when there is no name.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return result;
    }

  private:
    // Owned by this object and closed by its destructor; negative when inotify could not be
    // started.
    int fd_;
};

TEST(Save, WritesEveryListedFileInOrderThenTheSettingsFile) {
    ScratchDir dir("config_test", ScratchDir::enter);
    std::map<std::string, MzFile> files = write_suite_fixtures();
    fs::remove("dorvun.exe");
    files.erase("dorvun.exe");
    ASSERT_EQ(chmod("lurdo.exe", 0444), 0);

    // Opened after the fixtures are written, removed and locked, so that the log holds only what
    // save_settings does.
    WriteLog log(dir.path());
    ASSERT_TRUE(log.ok());
    const SettingsBlock block = patterned_block(21);
    save_settings(block);

    std::vector<std::string> expected_order;
    for (const InstallEntry& entry : install_list) {
        const std::string name = entry.name;
        if (name == "dorvun.exe") {
            EXPECT_FALSE(fs::exists(name)) << "a missing file is not created";
            continue;
        }
        const MzFile& before = files.at(name);
        const Bytes after = read_bytes(name);
        if (name == "lurdo.exe") {
            EXPECT_EQ(after, before.bytes) << "read-only file";
            continue;
        }
        expected_order.push_back(name);
        const uint16_t length = entry.with_fonts ? full_block_size : hardware_block_size;
        EXPECT_TRUE(
            installed_at(before.bytes, after, before.block_offset, block_bytes(block, length)))
            << name;
    }
    expected_order.push_back("zen.cfg");

    std::vector<std::string> order;
    // Other names are dropped, so a file prepared under a temporary name and moved into place
    // counts once, under its final name.
    for (const std::string& name : log.names())
        if (name.ends_with(".exe") || name == "zen.cfg") order.push_back(name);
    EXPECT_EQ(order, expected_order);

    // "zen.cfg" is the hardware settings, equal to zenset's data offsets 6 to 173.
    const Bytes settings = read_bytes("zen.cfg");
    EXPECT_EQ(settings, block_bytes(block, hardware_block_size));
    const Bytes zenset = read_bytes("zenset.exe");
    // The block starts 6 bytes into the data segment, so this is the segment's place in the file.
    // The 168 bytes of settings then span offsets 6 up to, but not including, 174.
    const uint32_t data = files.at("zenset.exe").block_offset - 6;
    EXPECT_EQ(settings, Bytes(zenset.begin() + data + 6, zenset.begin() + data + 174));
}

TEST(Save, SecondSaveChangesNothing) {
    ScratchDir dir("config_test", ScratchDir::enter);
    write_suite_fixtures();
    const SettingsBlock block = patterned_block(33);
    save_settings(block);
    std::map<std::string, Bytes> first;
    for (const auto& entry : fs::directory_iterator("."))
        first[entry.path().filename()] = read_bytes(entry.path());
    // One file for each list entry plus zen.cfg; any leftover temporary file would break the
    // count.
    ASSERT_EQ(first.size(), size_t{install_count} + 1);

    save_settings(block);
    std::map<std::string, Bytes> second;
    for (const auto& entry : fs::directory_iterator("."))
        second[entry.path().filename()] = read_bytes(entry.path());
    EXPECT_EQ(second, first);
}

TEST(Save, WithoutProgramFilesWritesOnlyTheSettingsFile) {
    ScratchDir dir("config_test", ScratchDir::enter);
    // Longer than the 168 bytes to come, so an overwrite that did not shorten the file would leave
    // 0x77 bytes behind and fail the size check.
    Bytes old(1000, 0x77);
    ASSERT_TRUE(write_bytes("zen.cfg", old));
    save_settings(builtin_settings);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"zen.cfg"});
    const Bytes settings = read_bytes("zen.cfg");
    // Stops the test before the reads at fixed offsets below. The two directory texts start at 0
    // and 80 and the option words fill 160 to 167.
    ASSERT_EQ(settings.size(), 168u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(settings.data())), "f:\\");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(settings.data() + 80)), "d:\\tessolo\\");
    EXPECT_EQ(Bytes(settings.begin() + 160, settings.end()), Bytes(8, 0));
}

TEST(Save, SettingsFileThatCannotBeCreatedIsLeftAsItWas) {
    ScratchDir dir("config_test", ScratchDir::enter);
    const std::map<std::string, MzFile> files = write_suite_fixtures();
    const Bytes old(40, 0x66);
    ASSERT_TRUE(write_bytes("zen.cfg", old));
    // Replacing a file by rename needs write permission on the directory only, so the old zen.cfg
    // survives only if the Save respects the file's own mode.
    ASSERT_EQ(chmod("zen.cfg", 0444), 0);

    const SettingsBlock block = patterned_block(50);
    save_settings(block);
    EXPECT_EQ(read_bytes("zen.cfg"), old);
    // The program files are still installed although the settings file fails.
    const MzFile& quillo = files.at("quillo.exe");
    EXPECT_TRUE(installed_at(quillo.bytes, read_bytes("quillo.exe"), quillo.block_offset,
                             block_bytes(block, hardware_block_size)));
}

// ---- Load at start ----

// A stack-layout zenset.exe whose block holds `block`.
MzFile write_zenset(const SettingsBlock& block, uint32_t cut_from_block_end = 0) {
    // Here cut_from_block_end is a positive number of bytes to drop, unlike the negative field of
    // RejectCase. At 0 the file keeps whatever follows the block. The returned copy equals what
    // was written, so a test can check that loading left the file alone.
    MzFile file = build_mz(stack_plan(4, 9));
    const Bytes bytes = block_bytes(block, full_block_size);
    std::copy(bytes.begin(), bytes.end(), file.bytes.begin() + file.block_offset);
    if (cut_from_block_end != 0)
        file.bytes.resize(file.block_offset + full_block_size - cut_from_block_end);
    write_bytes("zenset.exe", file.bytes);
    return file;
}

TEST(Load, ReadsTheWholeBlockAndLeavesTheFileAlone) {
    ScratchDir dir("config_test", ScratchDir::enter);
    const SettingsBlock saved = patterned_block(44);
    const MzFile file = write_zenset(saved);

    // Starts from values that differ from the saved ones, so a load that did nothing would fail.
    SettingsBlock block = builtin_settings;
    EXPECT_GE(load_own_settings(block, "zenset.exe"), 0);
    EXPECT_EQ(block_bytes(block, full_block_size), block_bytes(saved, full_block_size));
    EXPECT_EQ(read_bytes("zenset.exe"), file.bytes);
}

// Goes through three failures: no file gives -1, while a short file and a short header give 0 or
// more because the file did open. The return value alone therefore does not tell whether settings
// were loaded.
TEST(Load, KeepsTheBuiltInValuesWhenTheBlockCannotBeRead) {
    ScratchDir dir("config_test", ScratchDir::enter);
    const Bytes builtin = block_bytes(builtin_settings, full_block_size);

    SettingsBlock block = builtin_settings;
    EXPECT_EQ(load_own_settings(block, "zenset.exe"), -1);
    EXPECT_EQ(block_bytes(block, full_block_size), builtin);

    write_zenset(patterned_block(45), 1);  // the last byte of the fonts missing
    EXPECT_GE(load_own_settings(block, "zenset.exe"), 0);
    // With one byte missing the load must take nothing; copying the part that is there would mix
    // saved and built-in values.
    EXPECT_EQ(block_bytes(block, full_block_size), builtin);

    write_bytes("zenset.exe", build_mz(stack_plan(1, 9)).bytes);  // header too short
    EXPECT_GE(load_own_settings(block, "zenset.exe"), 0);
    EXPECT_EQ(block_bytes(block, full_block_size), builtin);
}

// Sends option values through load and Save to show that neither step corrects them to a listed
// choice.
TEST(Load, OptionWordOutsideItsListIsSavedBackAsItWas) {
    ScratchDir dir("config_test", ScratchDir::enter);
    SettingsBlock saved = builtin_settings;
    saved.hardware.color_option = 2;
    saved.hardware.mouse_option = 0x1234;
    write_zenset(saved);
    const MzFile converter = build_mz(stack_plan(4, 20));
    write_bytes("vamdo.exe", converter.bytes);

    SettingsBlock block = builtin_settings;
    load_own_settings(block, "zenset.exe");
    save_settings(block);

    EXPECT_TRUE(installed_at(converter.bytes, read_bytes("vamdo.exe"), converter.block_offset,
                             block_bytes(saved, hardware_block_size)));
    const Bytes settings = read_bytes("zen.cfg");
    ASSERT_EQ(settings.size(), 168u);
    // The options are 16-bit words stored low byte first, colour at 164 and mouse at 166, so
    // 0x1234 appears as 0x34 then 0x12.
    EXPECT_EQ(settings[164], 2);
    EXPECT_EQ(settings[165], 0);
    EXPECT_EQ(settings[166], 0x34);
    EXPECT_EQ(settings[167], 0x12);
}

}  // namespace
