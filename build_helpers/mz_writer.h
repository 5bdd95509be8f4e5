// Writer of small MS-DOS program files ("MZ") for tests: a header with the fields the
// installer reads, a data segment at a chosen place, and a recognisable filler byte at
// every offset that the plan does not define, so any stray write shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class MzLayout : uint8_t {
    stack,       // the initial stack segment (word at 14) names the data segment
    relocation,  // the first relocation item points at a word holding the data paragraph
};

struct MzPlan {
    MzLayout layout = MzLayout::stack;
    uint16_t header_paragraphs = 2;  // word at 8
    // The data segment's paragraph in the load image: the word at 14 (stack layout) or the
    // word stored at header + item_offset (relocation layout).
    uint16_t data_paragraph = 4;
    uint16_t relocation_table = 28;  // word at 24: file offset of the relocation table
    uint16_t item_offset = 2;        // first relocation item's offset word
    uint16_t block_room = 584;       // bytes kept for the block in the data segment
    uint32_t tail = 48;              // filler bytes after the block's room
    uint32_t truncate_to = 0;        // when not 0, the file is cut to this many bytes
};

struct MzFile {
    std::vector<uint8_t> bytes;
    uint32_t block_offset;  // where the plan puts the block (may lie beyond a cut file)
};

// The filler byte at a file offset.
uint8_t mz_filler(uint32_t offset);

// The block's lead-in inside the data segment: 6 (stack layout) or 224 (relocation layout).
uint32_t mz_block_lead(MzLayout layout);

MzFile build_mz(const MzPlan& plan);
