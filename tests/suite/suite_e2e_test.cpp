// The suite together: in one folder with the built zenset.exe, vamdo.exe, vamre.exe and
// vammid.exe and MZ program files for the other listed names, a Save in zenset.exe
// reaches every program file, the next runs of the programs take the saved settings, and
// each program gives the terminal back when a signal ends it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "installed_bytes.h"
#include "mz_writer.h"
#include "settings_block.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;

// These four names are copied in as real builds, while the other names in install_list get
// generated fixtures. A program that is copied but not named here would have its copy overwritten
// by a fixture if install_list holds it.
bool is_built_program(const std::string& name) {
    return name == "zenset.exe" || name == "vamdo.exe" || name == "vamre.exe" ||
           name == "vammid.exe";
}

// The data segment of a stamped program file: header size (word at 8) plus the segment
// named by the word at 14, both in paragraphs.
uint32_t data_offset(const Bytes& file) {
    // Byte 15 is the last one read. A shorter file gives 0, which the caller's ASSERT_GT reports.
    // The words are little-endian: a header of 4 and a segment of 16 give (4 + 16) * 16 = 320.
    if (file.size() < 16) return 0;
    const uint32_t header = file[8] | file[9] << 8;
    const uint32_t segment = file[14] | file[15] << 8;
    return (header + segment) * 16;
}

e2e::Options run_in(const ScratchDir& dir, const std::string& program) {
    e2e::Options options;
    options.program = dir.file(program);
    options.cwd = dir.path().string();
    return options;
}

// Every cell of the screen in the start attribute or its reverse: no colours.
testing::AssertionResult plain_screen(e2e::Session& s) {
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            const uint8_t attribute = s.attribute(row, column);
            // Exact matches only, so a bright 0x0F or a blinking 0x87 fails as well. 0x00 passes
            // because black on black shows no colour.
            if (attribute != 0x07 && attribute != 0x70 && attribute != 0x00)
                return testing::AssertionFailure()
                       << "attribute " << int{attribute} << " at column " << column << ", row "
                       << row << "\n"
                       << s.dump();
        }
    return testing::AssertionSuccess();
}

struct Converter {
    const char* name;
    const char* prompt;
};
constexpr Converter converters[] = {{"vamdo.exe", "Texture Song File:"},
                                    {"vamre.exe", "Texture Pattern File:"},
                                    {"vammid.exe", "Standard MIDI File:"}};

// The order carries the proof: the converters must show colour before the Save, or their plain
// screens afterwards would say nothing about it. Each session has to exit before the files are
// read or the next program starts.
TEST(Suite, SaveInZensetReachesEveryProgramFileAndTheNextRuns) {
    ScratchDir dir("suite_test");
    fs::copy_file(ZENSET_PROGRAM, dir.file("zenset.exe"));
    fs::copy_file(VAMDO_PROGRAM, dir.file("vamdo.exe"));
    fs::copy_file(VAMRE_PROGRAM, dir.file("vamre.exe"));
    fs::copy_file(VAMMID_PROGRAM, dir.file("vammid.exe"));
    // Keeps each generated file's bytes and block offset in memory, as the state to compare with
    // after the Save.
    std::map<std::string, MzFile> fixtures;
    for (int i = 0; i < install_count; ++i) {
        const InstallEntry& entry = install_list[i];
        if (is_built_program(entry.name)) continue;
        MzPlan plan;
        plan.layout = entry.layout == BlockLayout::stack ? MzLayout::stack : MzLayout::relocation;
        // Header size and data paragraph change with the index, so a block offset that fits one
        // entry does not serve for all. Entry 3 gets a header of 5 paragraphs and its data at
        // paragraph 8 (stack) or 2051 (relocation).
        plan.header_paragraphs = static_cast<uint16_t>(2 + i);
        plan.data_paragraph =
            static_cast<uint16_t>(entry.layout == BlockLayout::stack ? 5 + i : 2048 + i);
        fixtures[entry.name] = build_mz(plan);
        ASSERT_TRUE(write_bytes(dir.file(entry.name), fixtures[entry.name].bytes));
    }

    // With the built-in settings the converters show colours.
    for (const Converter& converter : converters) {
        e2e::Session s(run_in(dir, converter.name));
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(s.wait_for_text(0, 0, converter.prompt));
        // The prompt may arrive before the rest of the screen, and attributes read too early would
        // judge a half-drawn picture.
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_FALSE(plain_screen(s)) << converter.name << " in colour before the Save";
        s.press(e2e::Key::Esc);
        EXPECT_EQ(s.wait_exit(), 0);
    }

    // Taken after the converter runs and before zenset.exe starts, so that a later difference
    // comes from the zenset.exe run alone.
    std::map<std::string, Bytes> before;
    for (const InstallEntry& entry : install_list)
        before[entry.name] = read_bytes(dir.file(entry.name));

    // Color "No", then Save and Quit from the menu.
    {
        e2e::Session s(run_in(dir, "zenset.exe"));
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(s.wait_for_text(6, 36, "Options"));
        ASSERT_TRUE(s.wait_for_text(12, 46, "Yes"));
        s.press(e2e::Key::Enter);
        ASSERT_TRUE(s.wait_for_text(24, 0, "Press <Esc> when finished editing options"));
        // Two steps down reach the Color field, and PgDn then turns its choice from Yes to No. The
        // blank in the expected "No " makes sure that the last letter of "Yes" is gone too.
        s.press(e2e::Key::Down);
        s.press(e2e::Key::Down);
        s.press(e2e::Key::PgDn);
        ASSERT_TRUE(s.wait_for_text(12, 46, "No "));
        s.press(e2e::Key::Esc);
        // The menu must be back before a letter is typed, since the options screen would otherwise
        // still be the one taking keys.
        ASSERT_TRUE(s.wait_for_text(1, 0, "Select the hardware options for The Tessolo"));
        s.type("s");
        ASSERT_TRUE(s.wait_for_text(1, 0, "Save the hardware options and fonts for The Tessolo"));
        s.type("q");
        // Waiting for the exit ensures that zenset.exe has finished with the files before they are
        // compared.
        EXPECT_EQ(s.wait_exit(), 0);
    }

    // Only the colour option departs from the built-in settings, so a Save that altered another
    // setting would fail the block comparisons below.
    SettingsBlock saved = builtin_settings;
    saved.hardware.color_option = 1;

    // The built programs differ only in their block at data offset 6: 584 bytes in
    // zenset.exe, 168 in the converters, whose own data follows untouched.
    for (const char* name : {"zenset.exe", "vamdo.exe", "vamre.exe", "vammid.exe"}) {
        const Bytes& old = before.at(name);
        // The offset comes from the file as it was before the Save, so the expected place does not
        // depend on what zenset.exe wrote.
        const uint32_t data = data_offset(old);
        ASSERT_GT(data, 0u) << name;
        const uint16_t length =
            std::strcmp(name, "zenset.exe") == 0 ? full_block_size : hardware_block_size;
        EXPECT_TRUE(
            installed_at(old, read_bytes(dir.file(name)), data + 6, block_bytes(saved, length)))
            << name;
    }
    for (const InstallEntry& entry : install_list) {
        if (is_built_program(entry.name)) continue;
        const uint16_t length = entry.with_fonts ? full_block_size : hardware_block_size;
        const MzFile& fixture = fixtures.at(entry.name);
        EXPECT_TRUE(installed_at(fixture.bytes, read_bytes(dir.file(entry.name)),
                                 fixture.block_offset, block_bytes(saved, length)))
            << entry.name;
    }
    const Bytes zenset = read_bytes(dir.file("zenset.exe"));
    const uint32_t zenset_data = data_offset(zenset);
    // 174 is the 6 bytes ahead of the block plus its 168 hardware bytes. The check keeps the
    // iterators below inside the file. With data at 320, zen.cfg must equal bytes 326 to 493.
    ASSERT_GE(zenset.size(), zenset_data + 174);
    EXPECT_EQ(read_bytes(dir.file("zen.cfg")),
              Bytes(zenset.begin() + zenset_data + 6, zenset.begin() + zenset_data + 174));

    // The next converter runs are plain.
    for (const Converter& converter : converters) {
        e2e::Session s(run_in(dir, converter.name));
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(s.wait_for_text(0, 0, converter.prompt));
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_TRUE(plain_screen(s)) << converter.name;
        s.press(e2e::Key::Esc);
        EXPECT_EQ(s.wait_exit(), 0);
    }

    // The next zenset.exe shows what was saved.
    {
        e2e::Session s(run_in(dir, "zenset.exe"));
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(s.wait_for_text(6, 36, "Options"));
        // The first of these is the changed setting; the other two must still show their built-in
        // values.
        EXPECT_TRUE(s.wait_for_text(12, 46, "No "));
        EXPECT_TRUE(s.wait_for_text(8, 46, "Standard (Epson)"));
        EXPECT_TRUE(s.wait_for_text(16, 46, "f:\\"));
        s.type("q");
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

// Compares field by field, because a memcmp of the whole structure would also take in any padding
// bytes.
bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(Suite, EveryProgramGivesTheTerminalBackWhenASignalEndsIt) {
    ScratchDir dir("suite_test");
    termios before;
    {
        // sleep leaves the terminal settings alone, so this session yields the untouched state
        // that each program must restore. It is killed when the block ends, without waiting out
        // the 10 seconds.
        e2e::Options o;
        o.program = "/bin/sleep";
        o.args = {"10"};
        e2e::Session s(o);
        before = s.pty_settings();
    }
    const std::pair<const char*, const char*> programs[] = {{"zenset.exe", ZENSET_PROGRAM},
                                                            {"vamdo.exe", VAMDO_PROGRAM},
                                                            {"vamre.exe", VAMRE_PROGRAM},
                                                            {"vammid.exe", VAMMID_PROGRAM}};
    for (const auto& [name, built] : programs) fs::copy_file(built, dir.file(name));
    for (const auto& [name, built] : programs) {
        for (const int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGPIPE, SIGALRM, SIGRTMIN + 2}) {
            SCOPED_TRACE(std::string(name) + " " + strsignal(sig));
            e2e::Options o = run_in(dir, name);
            o.limits = {{RLIMIT_CORE, 0}};
            e2e::Session s(o);
            ASSERT_TRUE(s.started());
            // The screen first, then quiet: a program slow to start (a sanitized build on
            // a busy machine) writes nothing in the first quiet spell.
            ASSERT_TRUE(s.wait_until([](e2e::Session& t) { return t.alternate_screen(); },
                                     e2e::default_timeout_ms, "the alternate screen"));
            ASSERT_TRUE(s.wait_quiet());
            s.signal(sig);
            // wait_exit reports a death by signal as 128 plus its number, so SIGTERM (15) must
            // give 143. A program that caught the signal and exited with 0 would fail here.
            EXPECT_EQ(s.wait_exit(), 128 + sig);
            // The session keeps its own end of the pseudo-terminal open, so the settings can still
            // be read after the program has gone.
            EXPECT_TRUE(same_settings(s.pty_settings(), before));
            EXPECT_FALSE(s.alternate_screen());
            EXPECT_TRUE(s.cursor_visible());
        }
    }
}

TEST(Suite, EveryProgramFileCarriesTheProjectVersion) {
    const std::string mark = std::string("suite version ") + suite_version;
    // An empty version, or one without a dot, would make the search below prove little, so it
    // stops the test first.
    ASSERT_NE(std::string(suite_version).find('.'), std::string::npos);
    for (const char* program : {ZENSET_PROGRAM, VAMDO_PROGRAM, VAMRE_PROGRAM, VAMMID_PROGRAM}) {
        SCOPED_TRACE(program);
        const std::vector<uint8_t> bytes = read_bytes(program);
        const std::string text(bytes.begin(), bytes.end());
        // The closing NUL is part of the search, so version 1.2 is not found inside 1.20. Building
        // the text from a range keeps the NUL bytes of the program file, which a C string would
        // stop at.
        EXPECT_NE(text.find(mark + '\0'), std::string::npos);
    }
}

}  // namespace
