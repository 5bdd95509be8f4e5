// The settings block every program of the suite carries in its initial data, and the
// data-segment image that holds it.
//
// Each program defines its image with SUITE_DATA_IMAGE in a section of its own. The
// post-link stamp (build_helpers/stamp_image.cpp) records the section's place in the header
// words at file offsets 8 and 14, so the installer finds the block at
// header size + stack segment + 6, as in the suite's other program files.
#pragma once
#include <cstddef>
#include <cstdint>

struct HardwareSettings {
    char work_directory[80];
    char program_directory[80];
    uint16_t printer_option;
    uint16_t adapter_option;
    uint16_t color_option;
    uint16_t mouse_option;
};
static_assert(sizeof(HardwareSettings) == 168);

#define SUITE_IMAGE_SECTION "suite_image"
#define SUITE_DATA_IMAGE __attribute__((section(SUITE_IMAGE_SECTION), used, aligned(16)))

// The built-in hardware settings: "f:\", "d:\tessolo\", all options 0.
#define SUITE_BUILTIN_HARDWARE \
    { "f:\\", "d:\\tessolo\\", 0, 0, 0, 0 }
