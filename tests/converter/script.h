// Screen reading for the settings screen tests; the keys come from keys.h.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "bios_memory.h"
#include "keys.h"
#include "screen.h"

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
