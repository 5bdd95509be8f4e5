// vamdo.exe, vamre.exe and vammid.exe: the converter of Texture song or pattern files or
// Standard MIDI Files to stream files, the input kind fixed by the build.
#include "converter.h"
#include "startup.h"

// The data-segment image with the built-in settings block; the configuration program
// rewrites the block in this program file.
SUITE_DATA_IMAGE ConverterImage converter_image = SUITE_BUILTIN_CONVERTER_IMAGE;

namespace {
// The program's whole state, too large for the stack.
Converter converter;
}  // namespace

int main() {
    Bios& bios = start_program();
    converter.screen = converter_screen(bios);
    converter.hardware = &converter_image.settings;
    converter.conversion.kind = build_kind;
    run_converter(converter);
}
