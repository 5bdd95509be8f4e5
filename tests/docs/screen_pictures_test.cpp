// The README shows the three main screens as text pictures. Each picture is drawn here by
// the programs' own code on the memory back end, with scripted keys, and compared with
// the README's copy; a stale copy fails with the fresh picture. With SUITE_WRITE_SCREENS=1
// in the environment (`make screens`) the README's copies are rewritten instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bios_memory.h"
#include "config_menu.h"
#include "converter.h"
#include "cp437.h"
#include "files.h"
#include "keys.h"
#include "settings_block.h"

namespace {

namespace fs = std::filesystem;

// The 80x25 cells in a frame, as UTF-8. The free space differs from disk to disk: the
// picture shows it as one example number.
std::string picture(const MemoryBios& bios) {
    const std::string edge = "+" + std::string(MemoryBios::columns, '-') + "+\n";
    std::string out = edge;
    for (int row = 0; row < MemoryBios::rows; ++row) {
        std::string cells = bios.row_text(row);
        const size_t free_at = cells.find(" bytes free");
        if (free_at != std::string::npos && cells.find_first_not_of("-0123456789") == free_at) {
            cells = "52428800" + cells.substr(free_at);
            cells.resize(MemoryBios::columns, ' ');
        }
        out += '|';
        for (unsigned char ch : cells) {
            char glyph[3];
            out.append(glyph, static_cast<size_t>(cp437_to_utf8(ch, glyph)));
        }
        out += "|\n";
    }
    return out + edge;
}

// Runs a program's main routine until the scripted keys are used up.
void run_until_keys_end(const std::function<void()>& main_routine) {
    try {
        main_routine();
        ADD_FAILURE() << "the program did not wait for a key";
    } catch (const KeysExhausted&) {
    } catch (const ProgramEnded& e) {
        ADD_FAILURE() << "the program ended with " << e.code;
    }
}

// vamdo.exe in a folder holding the demo song, after `keys`.
std::string converter_screen_after(std::initializer_list<uint16_t> keys) {
    ScratchDir dir("screen_pictures", ScratchDir::enter);
    EXPECT_TRUE(write_bytes("DEMO.SNG", read_bytes(DEMO_SONG)));
    MemoryBios bios;
    HardwareSettings hardware = SUITE_BUILTIN_HARDWARE;
    auto c = std::make_unique<Converter>();
    c->screen = converter_screen(bios);
    c->hardware = &hardware;
    push_keys(bios, keys);
    run_until_keys_end([&] { run_converter(*c); });
    if (c->flow.input_handle >= 0) dos_close(c->flow.input_handle);
    return picture(bios);
}

std::string zenset_first_screen() {
    ScratchDir dir("screen_pictures", ScratchDir::enter);
    MemoryBios bios;
    SettingsBlock block = builtin_settings;
    Config config{config_screen(bios), block, {}};
    run_until_keys_end([&] { config_main(config); });
    return picture(bios);
}

// The README's picture called `name`: the text block after its marker line.
struct Block {
    size_t start = std::string::npos;  // of the picture's first line
    size_t end = std::string::npos;    // of the closing fence
};

Block find_block(const std::string& readme, const std::string& name) {
    Block b;
    const std::string marker = "<!-- screen: " + name + " -->\n```text\n";
    const size_t at = readme.find(marker);
    if (at == std::string::npos) return b;
    b.start = at + marker.size();
    b.end = readme.find("```\n", b.start);
    if (b.end == std::string::npos) b.start = std::string::npos;
    return b;
}

void check_picture(const std::string& name, const std::string& fresh) {
    std::string readme = read_text(README_FILE);
    ASSERT_FALSE(readme.empty()) << README_FILE;
    const Block b = find_block(readme, name);
    ASSERT_NE(b.start, std::string::npos)
        << "README.md has no block \"<!-- screen: " << name << " -->\" followed by ```text";
    if (readme.compare(b.start, b.end - b.start, fresh) == 0) return;
    const char* write = std::getenv("SUITE_WRITE_SCREENS");
    if (write != nullptr && std::strcmp(write, "1") == 0) {
        readme.replace(b.start, b.end - b.start, fresh);
        ASSERT_TRUE(write_text(README_FILE, readme));
        return;
    }
    ADD_FAILURE() << "README.md's picture \"" << name
                  << "\" is stale; `make screens` rewrites it. The screen now:\n"
                  << fresh;
}

TEST(ScreenPictures, ConverterInputNameAndFileList) {
    const std::string fresh = converter_screen_after({});
    EXPECT_NE(fresh.find("|DEMO.SNG "), std::string::npos) << fresh;
    check_picture("vamdo-input", fresh);
}

TEST(ScreenPictures, ConverterSettingsOfTheDemoSong) {
    const std::string fresh = converter_screen_after({'D', 'E', 'M', 'O', Enter, Enter});
    EXPECT_NE(fresh.find("Press <Esc> to save or continue"), std::string::npos) << fresh;
    check_picture("vamdo-settings", fresh);
}

TEST(ScreenPictures, ZensetOptionsUnderTheMenuBar) {
    const std::string fresh = zenset_first_screen();
    check_picture("zenset-options", fresh);
}

}  // namespace
