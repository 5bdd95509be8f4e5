// Shared helpers of the conversion tests: each test runs in a fresh directory, builds
// its input file with the Texture file writer, and reads the stream file back.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "conversion.h"
#include "dos.h"
#include "event_decoder.h"
#include "event_scan.h"
#include "files.h"
#include "note_lists.h"
#include "stream_file.h"
#include "texture_file.h"
#include "texture_writer.h"

namespace convert_test {

using Bytes = std::vector<uint8_t>;

inline const char* input_name() {
    return song_build ? "in.sng" : "in.ptn";
}

// A note as the stream file holds it.
struct Note {
    int16_t pitch;
    int32_t start;
    int32_t duration;
    bool operator==(const Note&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << "{" << n.pitch << ", " << n.start << ", " << n.duration << "}";
}

using NoteList = std::vector<Note>;

// Event bytes of one block, kept alive with the fixture.
struct Events {
    std::unique_ptr<uint8_t[]> storage{new uint8_t[65536]};
    TextureEvents w{storage.get(), 65536};
    TextureBlock block() const { return w.block(); }
};

// A file of this build's kind holding one pattern (number 0), played once in a song.
inline TexturePlan one_pattern_file(TexturePattern& pattern, uint8_t resolution,
                                    uint8_t track_count) {
    TexturePlan plan = song_build ? texture_song(resolution, track_count)
                                  : texture_pattern(resolution, track_count);
    plan.patterns = &pattern;
    plan.pattern_count = 1;
    plan.play_count = 1;
    plan.play_list[0] = pattern.number;
    return plan;
}

inline Bytes texture_bytes(const TexturePlan& plan) {
    Bytes data(texture_file_size(plan));
    data.resize(write_texture(plan, data.data(), static_cast<uint32_t>(data.size())));
    return data;
}

inline Note note_at(const Bytes& data, size_t at) {
    auto u16 = [&](size_t i) { return static_cast<uint16_t>(data[i] | (data[i + 1] << 8)); };
    auto u32 = [&](size_t i) { return static_cast<uint32_t>(u16(i) | (u16(i + 2) << 16)); };
    return Note{static_cast<int16_t>(u16(at)), static_cast<int32_t>(u32(at + 2)),
                static_cast<int32_t>(u32(at + 6))};
}

// The note lists after the 254-byte header, split at their terminators. A trailing part
// without terminator fails the test.
inline std::vector<NoteList> stream_lists(const Bytes& data) {
    std::vector<NoteList> lists;
    EXPECT_GE(data.size(), 254u);
    EXPECT_EQ((data.size() - 254) % 10, 0u);
    NoteList current;
    bool open = false;
    for (size_t at = 254; at + 10 <= data.size(); at += 10) {
        const Note n = note_at(data, at);
        if (n == Note{-1, -1, -1}) {
            lists.push_back(current);
            current.clear();
            open = false;
        } else {
            current.push_back(n);
            open = true;
        }
    }
    EXPECT_FALSE(open) << "note list without terminator";
    return lists;
}

class ConvertTest : public ::testing::Test {
  protected:
    void SetUp() override {
        c_.reset(new Conversion{});
        c_->kind = build_kind;
        c_->stream_header.beat = 4;  // a quarter, the default a settled header holds
    }
    void TearDown() override {
        if (input_ >= 0) dos_close(input_);
    }

    Conversion& c() { return *c_; }

    // Writes the file and opens it as the screens do: open, header, tables.
    bool open_input(const Bytes& data) {
        if (input_ >= 0) dos_close(input_);
        EXPECT_TRUE(write_bytes(input_name(), data));
        input_ = dos_open(input_name());
        EXPECT_GE(input_, 0);
        c().kind = build_kind;
        if (!read_file_header(c(), input_)) return false;
        if (song_build) {
            read_song_tables(c(), input_);
        } else {
            read_track_records(c(), input_);
        }
        return true;
    }
    bool open_input(const TexturePlan& plan) { return open_input(texture_bytes(plan)); }

    // Converts the open input with one staff for every track and returns the lists.
    std::vector<NoteList> convert(std::initializer_list<int16_t> staves = {}) {
        std::memset(c().track_staves, 0, sizeof c().track_staves);
        if (staves.size() == 0) {
            for (int t = 0; t < c().file.header.track_count() && t < 24; ++t) {
                c().track_staves[t] = 1;
            }
        } else {
            int t = 0;
            for (int16_t s : staves) c().track_staves[t++] = s;
        }
        EXPECT_TRUE(write_stream_file(c(), input_, "out.str"));
        return stream_lists(read_bytes("out.str"));
    }

    // Opens the file and converts it; one staff per track.
    std::vector<NoteList> convert_file(const TexturePlan& plan) {
        EXPECT_TRUE(open_input(plan));
        return convert();
    }

    ScratchDir dir_{"convert_test", ScratchDir::enter};
    std::unique_ptr<Conversion> c_;
    int16_t input_ = -1;
};

}  // namespace convert_test
