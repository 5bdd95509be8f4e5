/*
 * Builds a small MZ program image in memory from a plan. build_mz settles the length first, fills
 * the whole buffer with a filler that depends on the offset, then lays the header words over it
 * through put_word. Bytes it leaves alone therefore still equal mz_filler of their offset. Cutting
 * the file comes last.
 */
#include "mz_writer.h"

#include <algorithm>

namespace {

void put_word(std::vector<uint8_t>& bytes, uint32_t offset, uint16_t value) {
    if (offset + 2 > bytes.size()) bytes.resize(offset + 2);
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

uint8_t mz_filler(uint32_t offset) {
    // Varies with every low bit and with the 256-byte page, and never repeats a run of
    // text-like bytes.
    return static_cast<uint8_t>((offset * 157u + (offset >> 8) * 29u + 0x5Bu) ^ 0xA5u);
}

uint32_t mz_block_lead(MzLayout layout) {
    return layout == MzLayout::stack ? 6 : 224;
}

MzFile build_mz(const MzPlan& plan) {
    // With the default plan the header takes 32 bytes, the data segment starts at 96 and the block
    // at 102.
    const uint32_t header = uint32_t{plan.header_paragraphs} * 16;
    const uint32_t data = header + uint32_t{plan.data_paragraph} * 16;
    const uint32_t block = data + mz_block_lead(plan.layout);

    uint32_t length = std::max<uint32_t>(header, 28);
    length = std::max(length, block + plan.block_room + plan.tail);
    if (plan.layout == MzLayout::relocation) {
        // Makes room for the four-byte relocation item and the word it points at, so that put_word
        // need not grow the buffer with zeros instead of filler.
        length = std::max<uint32_t>(length, uint32_t{plan.relocation_table} + 4);
        length = std::max<uint32_t>(length, header + plan.item_offset + 2);
    }

    MzFile file;
    file.block_offset = block;
    file.bytes.resize(length);
    for (uint32_t i = 0; i < length; ++i) file.bytes[i] = mz_filler(i);

    std::vector<uint8_t>& b = file.bytes;
    b[0] = 'M';
    b[1] = 'Z';
    // Bytes in the last 512-byte page, then pages rounded up: 734 bytes give 222 and 2.
    put_word(b, 2, static_cast<uint16_t>(length % 512));
    put_word(b, 4, static_cast<uint16_t>((length + 511) / 512));
    put_word(b, 6, plan.layout == MzLayout::relocation ? 1 : 0);
    put_word(b, 8, plan.header_paragraphs);
    put_word(b, 14, plan.layout == MzLayout::stack ? plan.data_paragraph : 0);
    put_word(b, 24, plan.relocation_table);
    if (plan.layout == MzLayout::relocation) {
        put_word(b, plan.relocation_table, plan.item_offset);
        put_word(b, plan.relocation_table + 2u, 0);  // the item's segment
        put_word(b, header + plan.item_offset, plan.data_paragraph);
    }
    // The header words and block_offset keep describing the uncut file.
    if (plan.truncate_to != 0 && plan.truncate_to < b.size()) b.resize(plan.truncate_to);
    return file;
}
