// The converter's data-segment image: the run-time bytes, the settings block and the
// converter's own initialised data, at the place the installer finds it in the program
// file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "settings_image.h"

struct ConverterImage {
    uint8_t runtime[6];
    HardwareSettings settings;
    // The converter's other initialised data follows the block in the image.
    uint8_t converter_data[416];
};
static_assert(offsetof(ConverterImage, settings) == 6);
static_assert(offsetof(ConverterImage, settings.color_option) == 6 + 164);

#define SUITE_BUILTIN_CONVERTER_IMAGE                  \
    {                                                  \
        {0, 0, 0, 0, 0, 0}, SUITE_BUILTIN_HARDWARE, {} \
    }
