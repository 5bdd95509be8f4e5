// zenset.exe: the configuration program of the suite.
#include "config_menu.h"
#include "startup.h"

// The data-segment image with the built-in block; Save rewrites it in this program file.
SUITE_DATA_IMAGE ConfigImage zenset_image = SUITE_BUILTIN_CONFIG_IMAGE;

int main() {
    Bios& bios = start_program();
    Config config{config_screen(bios), zenset_image.block, {}};
    config_main(config);
}
