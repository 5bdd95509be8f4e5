// Finding the settings block in a program file, loading it, and writing it on Save.
#include "settings_block.h"

#include <bit>

#include "dos.h"

static_assert(std::endian::native == std::endian::little,
              "the block is written as it lies in memory");

namespace {

constexpr uint16_t minimum_header_bytes = 28;
constexpr uint32_t stack_block_offset = 6;
constexpr uint32_t relocation_block_offset = 224;

// Reads the unsigned word at `offset`; false when it is not wholly inside the file.
bool read_word(int16_t handle, uint32_t offset, uint32_t& value) {
    if (dos_seek(handle, static_cast<int32_t>(offset), from_start) != static_cast<int32_t>(offset))
        return false;
    uint8_t bytes[2];
    if (dos_read(handle, bytes, 2) != 2) return false;
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
    return true;
}

// True when the file holds a byte at `offset`.
bool byte_present(int16_t handle, uint32_t offset) {
    if (dos_seek(handle, static_cast<int32_t>(offset), from_start) != static_cast<int32_t>(offset))
        return false;
    uint8_t byte;
    return dos_read(handle, &byte, 1) == 1;
}

// The bytes of the block a file receives, as they lie in memory: the hardware settings,
// then with fonts the font settings, without gaps.
const uint8_t* block_bytes(const SettingsBlock& block) {
    return reinterpret_cast<const uint8_t*>(&block);
}

// Writes the block into the named file: the file is opened for a copy (dos_open_copy), the
// block written into the copy in one write, and the copy takes the file's place on close.
// `written` tells whether the file now holds the block whole; a file whose block cannot be
// located, or whose copy cannot be made, written or put in place, keeps its earlier bytes
// whole. -1 when the file cannot be opened.
int16_t install(const SettingsBlock& block, const char* name, BlockLayout layout,
                uint16_t with_fonts, bool& written) {
    written = false;
    const int16_t handle = dos_open_copy(name);
    if (handle < 0) return -1;
    const uint16_t length = with_fonts != 0 ? full_block_size : hardware_block_size;
    const int32_t offset = locate_block(handle, layout, length);
    if (offset >= 0 && dos_seek(handle, offset, from_start) == offset &&
        dos_write(handle, block_bytes(block), length) == length) {
        written = dos_close(handle);
    } else {
        dos_discard(handle);
    }
    return handle;
}

}  // namespace

int32_t locate_block(int16_t handle, BlockLayout layout, uint16_t length) {
    uint32_t header_paragraphs = 0;
    if (!read_word(handle, 8, header_paragraphs)) return -1;
    const uint32_t header = header_paragraphs * 16;
    if (header < minimum_header_bytes) return -1;

    uint32_t start = 0;
    if (layout == BlockLayout::stack) {
        uint32_t stack_segment = 0;
        if (!read_word(handle, 14, stack_segment)) return -1;
        start = header + stack_segment * 16 + stack_block_offset;
    } else {
        uint32_t table = 0, item_offset = 0, paragraph = 0;
        if (!read_word(handle, 24, table)) return -1;
        if (!read_word(handle, table, item_offset)) return -1;
        if (!read_word(handle, header + item_offset, paragraph)) return -1;
        start = header + paragraph * 16 + relocation_block_offset;
    }
    // At most 0xFFFF0 + 0xFFFF0 + 224 + 0xFFFF: well inside 32 bits.
    if (length == 0 || !byte_present(handle, start + length - 1)) return -1;
    return static_cast<int32_t>(start);
}

int16_t load_own_settings(SettingsBlock& block, const char* name) {
    const int16_t handle = dos_open_no_link(name);
    if (handle < 0) return -1;
    const int32_t offset = locate_block(handle, BlockLayout::stack, full_block_size);
    if (offset >= 0 && dos_seek(handle, offset, from_start) == offset) {
        SettingsBlock loaded;
        HardwareSettings& hardware = loaded.hardware;
        uint32_t count = 0;
        count += dos_read(handle, hardware.work_directory, sizeof hardware.work_directory);
        count += dos_read(handle, hardware.program_directory, sizeof hardware.program_directory);
        count += dos_read(handle, &hardware.printer_option, 4 * sizeof(uint16_t));
        count += dos_read(handle, loaded.laserjet_fonts, sizeof loaded.laserjet_fonts);
        count += dos_read(handle, loaded.postscript_sizes, sizeof loaded.postscript_sizes);
        count += dos_read(handle, loaded.postscript_names, sizeof loaded.postscript_names);
        if (count == full_block_size) block = loaded;
    }
    dos_close(handle);
    return handle;
}

int16_t install_stack_layout(const SettingsBlock& block, const char* name, uint16_t with_fonts) {
    bool written;
    return install(block, name, BlockLayout::stack, with_fonts, written);
}

int16_t install_relocation_layout(const SettingsBlock& block, const char* name,
                                  uint16_t with_fonts) {
    bool written;
    return install(block, name, BlockLayout::relocation, with_fonts, written);
}

SaveOutcome save_settings(const SettingsBlock& block) {
    SaveOutcome outcome{};
    for (const InstallEntry& entry : install_list) {
        bool written;
        // A link is never written through, and a file skipped that way is named: the user
        // sees it listed. A missing or read-only file is skipped silently.
        const bool opened =
            install(block, entry.name, entry.layout, entry.with_fonts, written) >= 0;
        if ((opened && !written) || (!opened && dos_is_link(entry.name)))
            outcome.failed[outcome.failed_count++] = entry.name;
    }

    const int16_t handle = dos_create(settings_file_name);
    bool written = handle >= 0;
    if (written) {
        const HardwareSettings& hardware = block.hardware;
        dos_write(handle, hardware.work_directory, sizeof hardware.work_directory);
        dos_write(handle, hardware.program_directory, sizeof hardware.program_directory);
        dos_write(handle, &hardware.printer_option, 2);
        dos_write(handle, &hardware.adapter_option, 2);
        dos_write(handle, &hardware.color_option, 2);
        dos_write(handle, &hardware.mouse_option, 2);
        // A failed write leaves the earlier file: the close reports it.
        written = dos_close(handle);
    }
    if (!written) outcome.failed[outcome.failed_count++] = settings_file_name;
    return outcome;
}
