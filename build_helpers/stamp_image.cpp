// Post-link step for the suite's program files: finds the data image section and records
// its place in the ELF identification padding, as the header words of an MZ file would:
// at offset 8 the header size in paragraphs (4: the 64-byte ELF header), at offset 14 the
// image's paragraph counted from the end of that header. The installer then finds the
// settings block at header size * 16 + paragraph * 16 + 6.
//
//   stamp_image <program file>
//
// Fails (exit code 1, with a message) when the file is not a little-endian ELF64 file, has
// no image section, or the section is misaligned or out of the words' reach.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../platform/settings_image.h"

namespace {

constexpr uint64_t header_bytes = 64;
constexpr uint16_t header_paragraphs = header_bytes / 16;
constexpr uint64_t image_minimum = 6 + sizeof(HardwareSettings);

uint16_t u16(const std::vector<uint8_t>& f, uint64_t at) {
    return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}
uint32_t u32(const std::vector<uint8_t>& f, uint64_t at) {
    return u16(f, at) | static_cast<uint32_t>(u16(f, at + 2)) << 16;
}
uint64_t u64(const std::vector<uint8_t>& f, uint64_t at) {
    return u32(f, at) | static_cast<uint64_t>(u32(f, at + 4)) << 32;
}

int fail(const char* path, const std::string& why) {
    std::fprintf(stderr, "stamp_image: %s: %s\n", path, why.c_str());
    return 1;
}

bool read_file(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

struct Section {
    uint32_t name;
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    uint32_t link;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stamp_image <program file>\n");
        return 2;
    }
    const char* path = argv[1];
    std::vector<uint8_t> f;
    if (!read_file(path, f)) return fail(path, std::string("cannot read: ") + std::strerror(errno));
    if (f.size() < header_bytes || std::memcmp(f.data(),
                                               "\x7f"
                                               "ELF",
                                               4) != 0)
        return fail(path, "not an ELF file");
    if (f[4] != 2 || f[5] != 1) return fail(path, "not a little-endian ELF64 file");

    uint64_t shoff = u64(f, 0x28);
    uint16_t shentsize = u16(f, 0x3A);
    uint64_t shnum = u16(f, 0x3C);
    uint64_t shstrndx = u16(f, 0x3E);
    if (shoff == 0) return fail(path, "no section headers");
    if (shentsize < 64 || shoff > f.size() || shoff + shentsize > f.size())
        return fail(path, "section headers outside the file");
    auto section = [&](uint64_t i) {
        uint64_t at = shoff + i * shentsize;
        return Section{u32(f, at), u32(f, at + 4), u64(f, at + 0x18), u64(f, at + 0x20),
                       u32(f, at + 0x28)};
    };
    // Extended numbering: the real counts live in section 0.
    if (shnum == 0) shnum = section(0).size;
    if (shstrndx == 0xFFFF) shstrndx = section(0).link;
    if (shnum > (f.size() - shoff) / shentsize)
        return fail(path, "section headers outside the file");
    if (shstrndx >= shnum) return fail(path, "no section name table");
    Section names = section(shstrndx);
    if (names.offset > f.size() || names.size > f.size() - names.offset)
        return fail(path, "section name table outside the file");

    const char* wanted = SUITE_IMAGE_SECTION;
    size_t wanted_length = std::strlen(wanted) + 1;
    int found = -1;
    Section image{};
    for (uint64_t i = 0; i < shnum; ++i) {
        Section s = section(i);
        if (s.name >= names.size || names.size - s.name < wanted_length) continue;
        if (std::memcmp(f.data() + names.offset + s.name, wanted, wanted_length) != 0) continue;
        if (found >= 0) return fail(path, std::string("more than one section ") + wanted);
        found = static_cast<int>(i);
        image = s;
    }
    if (found < 0)
        return fail(path, std::string("no section ") + wanted + " (no SUITE_DATA_IMAGE)");
    if (image.type == 8 /* SHT_NOBITS */) return fail(path, "the image section holds no file data");
    if (image.offset > f.size() || image.size > f.size() - image.offset)
        return fail(path, "the image section lies outside the file");
    if (image.size < image_minimum)
        return fail(path, "the image section is smaller than the settings block");
    char where[96];
    std::snprintf(where, sizeof where, "image at file offset 0x%llx",
                  static_cast<unsigned long long>(image.offset));
    if (image.offset % 16 != 0) return fail(path, std::string(where) + " is not paragraph-aligned");
    if (image.offset < header_bytes || (image.offset - header_bytes) / 16 > 0xFFFF)
        return fail(path, std::string(where) + " is out of reach of a 16-bit paragraph number");
    uint16_t paragraph = static_cast<uint16_t>((image.offset - header_bytes) / 16);

    FILE* out = std::fopen(path, "r+b");
    if (!out) return fail(path, std::string("cannot write: ") + std::strerror(errno));
    const uint8_t size_word[2] = {header_paragraphs & 0xFF, header_paragraphs >> 8};
    const uint8_t segment_word[2] = {static_cast<uint8_t>(paragraph & 0xFF),
                                     static_cast<uint8_t>(paragraph >> 8)};
    bool ok = std::fseek(out, 8, SEEK_SET) == 0 && std::fwrite(size_word, 1, 2, out) == 2 &&
              std::fseek(out, 14, SEEK_SET) == 0 && std::fwrite(segment_word, 1, 2, out) == 2;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) return fail(path, "write failed");
    return 0;
}
