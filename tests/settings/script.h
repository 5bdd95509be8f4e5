// Scripted keys and screen reading for the settings screen tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "bios_memory.h"
#include "screen.h"

// BIOS scan codes of the extended keys the screens use.
enum Scan : uint8_t {
    scan_up = 0x48,
    scan_down = 0x50,
    scan_left = 0x4B,
    scan_right = 0x4D,
    scan_pgup = 0x49,
    scan_pgdn = 0x51,
};

// Queues keys by their key codes, as the keyboard would deliver them.
inline void push_keys(MemoryBios& bios, std::initializer_list<uint16_t> keys) {
    for (uint16_t k : keys) {
        switch (k) {
            case Up:
                bios.push_scan(scan_up);
                break;
            case Down:
                bios.push_scan(scan_down);
                break;
            case Left:
                bios.push_scan(scan_left);
                break;
            case Right:
                bios.push_scan(scan_right);
                break;
            case PgUp:
                bios.push_scan(scan_pgup);
                break;
            case PgDn:
                bios.push_scan(scan_pgdn);
                break;
            default:
                bios.push_ascii(static_cast<uint8_t>(k));
                break;
        }
    }
}

// `width` characters of a row from `column`.
inline std::string cells(const MemoryBios& bios, int column, int row, int width) {
    return bios.row_text(row).substr(column, width);
}

// A row built from texts at their columns, without trailing blanks.
inline std::string placed(std::initializer_list<std::pair<int, const char*>> texts) {
    std::string row;
    for (const auto& [column, text] : texts) {
        if (row.size() < static_cast<size_t>(column)) row.resize(column, ' ');
        row.replace(column, std::string(text).size(), text);
    }
    return row;
}

// The row with its trailing blanks removed.
inline std::string trimmed(const MemoryBios& bios, int row) {
    std::string text = bios.row_text(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}
