// Directories as the DOS file layer reads them: through getdents64 into a fixed buffer, in
// the order the directory gives, with no allocation.
#pragma once

namespace dos_layer {

// The longest path the layer builds, terminator included.
constexpr int path_size = 4096;

// Zero-initialised, so that the readers with their buffers lie in the program's zeroed data
// instead of its file.
struct DirectoryReader {
    bool open = false;
    int fd = 0;  // while open
    int length = 0;
    int offset = 0;
    alignas(8) char buffer[8192];
};

bool open_directory(DirectoryReader& reader, const char* path);
void close_directory(DirectoryReader& reader);

// The next entry's name and type, or nullptr at the end of the directory.
const char* next_entry(DirectoryReader& reader, unsigned char* type);

}  // namespace dos_layer
