// The input files of the current directory, listed five to a row from row 6, and the free
// space of the file system below them.
#include "input_file_list.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "status_lines.h"
namespace {

// A name as stored, written cell by cell so that a line feed or other control byte in a
// name shows as its glyph instead of moving the list.
void print_name(Screen& s, const char* name) {
    for (; *name != '\0'; ++name) put_char_advance(s, static_cast<unsigned char>(*name));
}

}  // namespace

void list_input_files(Converter& c, const char* extension) {
    draw_file_list(c, find_input_files(c.files, extension));
}

int16_t find_input_files(FileList& list, const char* extension) {
    dos_set_search_area(&list.search_area);
    char pattern[8] = "*.";
    std::strncat(pattern, extension, 3);
    if (!dos_find_first(pattern)) return 0;
    int16_t count = 0;
    do {
        std::memcpy(&list.file_table[count], &list.search_area.attribute, sizeof(FileEntry));
        list.file_table[count].name[sizeof list.file_table[count].name - 1] = '\0';
        ++count;
    } while (count < file_table_size && dos_find_next());
    return count;
}

void draw_file_list(Converter& c, int16_t count) {
    Screen& s = c.screen;
    hide_cursor(s);
    clear_body(c);
    int x = 0;
    int y = 6;
    int n = 0;
    move_cursor(s, 0, 6);
    set_colour(s, 2);
    if (count > file_table_size) count = file_table_size;
    for (int16_t i = 0; i < count; ++i) {
        move_cursor(s, x, y);
        print_name(s, c.files.file_table[i].name);
        x += 16;
        if (++n == 5) {
            ++y;
            x = 0;
            n = 0;
        }
    }
    // One blank row between the names and the free space.
    y += n != 0 ? 2 : 1;
    set_colour(s, 3);
    move_cursor(s, 0, y);
    char line[40];
    std::snprintf(line, sizeof line, "%" PRId64 " bytes free", free_space());
    print_text(s, line);
    set_colour(s, 7);
}

int64_t free_space() {
    return dos_free_space();
}
