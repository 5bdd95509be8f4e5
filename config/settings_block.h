// The full settings block of the configuration program, its built-in values, and its
// installation into the program files of the suite and into "zen.cfg".
#pragma once
#include <cstddef>
#include <cstdint>

#include "settings_image.h"

// A LaserJet+ font: indexes into the font screens' lists, and the typeface number 0..99.
struct LaserJetFont {
    uint16_t spacing;
    uint16_t height;
    uint16_t style;
    uint16_t weight;
    uint16_t typeface;
};
static_assert(sizeof(LaserJetFont) == 10);

inline constexpr int font_slots = 8;  // fonts 1 to 8 are carried
inline constexpr int postscript_name_size = 40;

// The hardware settings followed by the font settings, as laid out in the program files.
struct SettingsBlock {
    HardwareSettings hardware;
    LaserJetFont laserjet_fonts[font_slots];
    uint16_t postscript_sizes[font_slots];
    char postscript_names[font_slots][postscript_name_size];
};
static_assert(sizeof(SettingsBlock) == 584);
static_assert(offsetof(SettingsBlock, hardware) == 0);
static_assert(offsetof(HardwareSettings, work_directory) == 0);
static_assert(offsetof(HardwareSettings, program_directory) == 80);
static_assert(offsetof(HardwareSettings, printer_option) == 160);
static_assert(offsetof(HardwareSettings, adapter_option) == 162);
static_assert(offsetof(HardwareSettings, color_option) == 164);
static_assert(offsetof(HardwareSettings, mouse_option) == 166);
static_assert(offsetof(SettingsBlock, laserjet_fonts) == 168);
static_assert(offsetof(SettingsBlock, postscript_sizes) == 248);
static_assert(offsetof(SettingsBlock, postscript_names) == 264);

inline constexpr uint16_t hardware_block_size = sizeof(HardwareSettings);  // 168
inline constexpr uint16_t full_block_size = sizeof(SettingsBlock);         // 584

// zenset's data-segment image: the run-time library's six bytes, then the block.
struct ConfigImage {
    uint8_t runtime[6];
    SettingsBlock block;
};
static_assert(sizeof(ConfigImage) == 590);
static_assert(offsetof(ConfigImage, block) == 6);

// The built-in settings block.
// clang-format off
#define SUITE_BUILTIN_SETTINGS                                                    \
    {                                                                             \
        SUITE_BUILTIN_HARDWARE,                                                   \
        {{0, 6, 0, 3, 3}, {1, 6, 0, 3, 5}, {1, 4, 1, 3, 5}, {1, 8, 1, 6, 5},      \
         {1, 3, 0, 3, 5}, {1, 12, 0, 3, 5}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},    \
        {6, 6, 4, 8, 3, 12, 0, 0},                                                \
        {"Courier", "Times-Roman", "Times-Italic", "Times-BoldItalic",            \
         "Times-Roman", "Times-Roman", "", ""},                                   \
    }

// zenset's whole image: SUITE_DATA_IMAGE ConfigImage zenset_image = SUITE_BUILTIN_CONFIG_IMAGE;
#define SUITE_BUILTIN_CONFIG_IMAGE {{0, 0, 0, 0, 0, 0}, SUITE_BUILTIN_SETTINGS}
// clang-format on

inline constexpr SettingsBlock builtin_settings = SUITE_BUILTIN_SETTINGS;

// How the block is found in a program file.
enum class BlockLayout : uint8_t {
    stack,       // header size + initial stack segment + 6
    relocation,  // header size + 16 x paragraph at the first relocated word + 224
};

struct InstallEntry {
    const char* name;
    BlockLayout layout;
    uint16_t with_fonts;  // 1: the font settings follow the hardware settings
};

inline constexpr int install_count = 18;

// The program files a Save writes into, in this order.
inline constexpr InstallEntry install_list[install_count] = {
    {"zenset.exe", BlockLayout::stack, 1},      {"dorvik.exe", BlockLayout::stack, 0},
    {"dorvun.exe", BlockLayout::stack, 0},      {"vamdo.exe", BlockLayout::stack, 0},
    {"vamre.exe", BlockLayout::stack, 0},       {"lurdo.exe", BlockLayout::stack, 0},
    {"lurre.exe", BlockLayout::stack, 0},       {"pemrix.exe", BlockLayout::stack, 0},
    {"kwa.exe", BlockLayout::stack, 0},         {"tarnol.exe", BlockLayout::relocation, 1},
    {"tarvek.exe", BlockLayout::relocation, 0}, {"tarsip.exe", BlockLayout::relocation, 0},
    {"brunok.exe", BlockLayout::stack, 1},      {"brunex.exe", BlockLayout::stack, 1},
    {"halvo.exe", BlockLayout::stack, 0},       {"sorim.exe", BlockLayout::stack, 0},
    {"quillo.exe", BlockLayout::stack, 0},      {"vammid.exe", BlockLayout::stack, 0},
};

inline constexpr const char settings_file_name[] = "zen.cfg";

// The file offset of a block of `length` bytes in the open program file, or -1 when the
// header fields cannot be read, the header is shorter than 28 bytes, or the block would
// not lie wholly inside the file after the header. Offsets are computed in 32 bits from
// the unsigned 16-bit fields. Leaves the file position undefined.
int32_t locate_block(int16_t handle, BlockLayout layout, uint16_t length);

// Reads the whole block from the named stack-layout program file over `block`. Returns
// the handle used (closed), or -1 when the file cannot be opened. A file whose block
// cannot be located leaves `block` as it was.
int16_t load_own_settings(SettingsBlock& block, const char* name);

// Write the hardware settings, and with `with_fonts` 1 the font settings after them, into
// the named program file: into a copy of it (dos_open_copy) that takes its place once
// complete, so that whatever fails the file keeps its earlier bytes whole. Return -1 when
// the file cannot be opened, otherwise the handle used (closed). A file whose block cannot
// be located is left unchanged.
int16_t install_stack_layout(const SettingsBlock& block, const char* name, uint16_t with_fonts);
int16_t install_relocation_layout(const SettingsBlock& block, const char* name,
                                  uint16_t with_fonts);

// The files a Save could not write: program files that opened but whose block could not
// be located or written (each keeps its earlier block whole), listed names that are
// symbolic links (never written through), and "zen.cfg" when it could not be created or
// completed (an earlier one stays). A listed file that does not exist or is read-only is
// skipped, not counted.
struct SaveOutcome {
    int16_t failed_count;
    const char* failed[install_count + 1];
};

// Save: installs into every file of the install list that can be opened, in order, then
// writes the hardware settings to "zen.cfg". Each program file gets its block through a
// copy that replaces it whole, before the next file.
SaveOutcome save_settings(const SettingsBlock& block);
