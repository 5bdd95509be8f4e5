// Texture song and pattern files from a description: header, track records, play list,
// pattern records and track blocks, written into a buffer or streamed to a file.
#include "texture_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

// The other event methods all store through here, so this is the single capacity check. Once the
// buffer is full, length stays put and overflow stays set, while clock still advances in the
// callers.
TextureEvents& TextureEvents::byte(uint8_t b) {
    if (length < capacity) {
        data[length++] = b;
    } else {
        overflow = true;
    }
    return *this;
}

TextureEvents& TextureEvents::bytes(const uint8_t* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) byte(b[i]);
    return *this;
}

// A delta of 300 gives 0xF8 and 60; exactly 240 gives 0xF8 and 0, because the closing timing byte
// is written even when nothing remains. It is therefore below 240 and can't be mistaken for a
// spacer.
TextureEvents& TextureEvents::timing(uint32_t delta) {
    clock += delta;
    for (; delta >= 240; delta -= 240) byte(0xF8);
    return byte(static_cast<uint8_t>(delta));
}

// The comparison keeps the unsigned subtraction from wrapping into a huge delta when the tick has
// passed; clock then stays where it is.
TextureEvents& TextureEvents::timing_to(uint32_t at) {
    return timing(at > clock ? at - clock : 0);
}

TextureEvents& TextureEvents::spacer() {
    clock += 240;
    return byte(0xF8);
}

// Only 0xF8 takes time, so other codes leave clock unchanged.
TextureEvents& TextureEvents::system(uint8_t code) {
    if (code == 0xF8) clock += 240;
    return byte(code);
}

// The channel is reduced to its low four bits, so 17 gives status 0x91 and can't alter the message
// type.
TextureEvents& TextureEvents::note_on(uint32_t delta, uint8_t channel, uint8_t note,
                                      uint8_t velocity) {
    return timing(delta)
        .byte(static_cast<uint8_t>(0x90 | (channel & 0x0F)))
        .byte(note)
        .byte(velocity);
}

TextureEvents& TextureEvents::note_off(uint32_t delta, uint8_t channel, uint8_t note,
                                       uint8_t velocity) {
    return timing(delta)
        .byte(static_cast<uint8_t>(0x80 | (channel & 0x0F)))
        .byte(note)
        .byte(velocity);
}

// Writes no status byte, so the caller must have sent a fitting one earlier in the block.
TextureEvents& TextureEvents::note_on_running(uint32_t delta, uint8_t note, uint8_t velocity) {
    return timing(delta).byte(note).byte(velocity);
}

// Produces the same bytes as note_on_running; the status in force decides the meaning. After a
// note-on status, pass velocity 0 to end the note, since the default 64 would read as another
// note-on.
TextureEvents& TextureEvents::note_off_running(uint32_t delta, uint8_t note, uint8_t velocity) {
    return timing(delta).byte(note).byte(velocity);
}

TextureEvents& TextureEvents::message(uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2,
                                      int data_count) {
    timing(delta).byte(status).byte(data1);
    if (data_count >= 2) byte(data2);
    return *this;
}

TextureEvents& TextureEvents::running(uint32_t delta, uint8_t data1) {
    return timing(delta).byte(data1);
}

TextureEvents& TextureEvents::running(uint32_t delta, uint8_t data1, uint8_t data2) {
    return timing(delta).byte(data1).byte(data2);
}

TexturePlan texture_song(uint8_t resolution, uint8_t track_count) {
    TexturePlan plan;
    plan.song = true;
    plan.resolution = resolution;
    plan.track_count = track_count;
    return plan;
}

TexturePlan texture_pattern(uint8_t resolution, uint8_t track_count) {
    TexturePlan plan = texture_song(resolution, track_count);
    plan.song = false;
    return plan;
}

// Clears the whole record first, so no part of a longer earlier name survives. At most 15
// characters are copied, which leaves a closing zero; a track outside 0-23 is ignored.
void set_track_name(TexturePlan& plan, int track, const char* name) {
    if (track < 0 || track >= 24) return;
    uint8_t* record = plan.track_records[track];
    std::memset(record, 0, 16);
    for (int i = 0; i < 15 && name[i] != '\0'; ++i) record[i] = static_cast<uint8_t>(name[i]);
}

namespace {

// Where the bytes of the file go: a buffer, a file descriptor, or only counted.
struct Sink {
    uint8_t* out = nullptr;
    uint32_t capacity = 0;
    int fd = -1;
    uint32_t limit = 0xFFFFFFFFu;  // bytes beyond are cut off
    // Counts every byte offered, including those past limit or capacity, which is how the full
    // size is obtained.
    uint32_t position = 0;
    bool failed = false;
    uint8_t staging[8192];
    uint32_t staged = 0;

    // write may accept only part of the data, so the loop resumes after the bytes already taken.
    // On failure the rest is dropped, but staged still returns to 0 so that later bytes stay
    // inside the staging buffer.
    void flush() {
        uint32_t done = 0;
        while (fd >= 0 && done < staged) {
            const ssize_t put = ::write(fd, staging + done, staged - done);
            if (put <= 0) {
                failed = true;
                break;
            }
            done += static_cast<uint32_t>(put);
        }
        staged = 0;
    }

    void put(const uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i, ++position) {
            // Skips storing but not counting: position must keep advancing past the cut.
            if (position >= limit) continue;
            if (out != nullptr && position < capacity) out[position] = bytes[i];
            if (fd >= 0) {
                staging[staged++] = bytes[i];
                // Empties the buffer as soon as it fills, so the next index stays in range. A
                // partly filled buffer waits for the caller's final flush.
                if (staged == sizeof staging) flush();
            }
        }
    }
    void put_byte(uint8_t b) { put(&b, 1); }
    void put_u16(uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
        put(b, 2);
    }
};

// Keeps loops within the 24-entry arrays; the header still carries the unclamped track_count.
int written_tracks(const TexturePlan& plan) {
    return plan.track_count < 24 ? plan.track_count : 24;
}

void write_blocks(const TexturePlan& plan, const TexturePattern& pattern, Sink& sink) {
    for (int t = 0; t < written_tracks(plan); ++t) {
        const TextureBlock& block = pattern.blocks[t];
        // The count word is written even for a track without data, so the blocks of later tracks
        // keep their place in the sequence.
        sink.put_u16(block.count_given ? block.count : static_cast<uint16_t>(block.length));
        if (block.data != nullptr) sink.put(block.data, block.length);
    }
}

void write_all(const TexturePlan& plan, Sink& sink) {
    uint8_t header[32];
    // The raw header goes in first so that the named fields override it.
    std::memcpy(header, plan.header, sizeof header);
    header[0] = plan.version;
    header[2] = plan.resolution;
    header[4] = plan.track_count;
    header[5] = plan.play_count;
    header[30] = plan.format_mark;
    if (plan.song) {
        if (plan.empty_map_given) {
            std::memcpy(header + 18, plan.empty_patterns, 12);
        } else {
            // A set bit means an empty pattern, so all start set and present ones are cleared.
            // Pattern 10 clears bit 2 of header byte 19. The check against 96 matters because
            // number 96 would already reach byte 30, the format mark.
            std::memset(header + 18, 0xFF, 12);
            for (int i = 0; i < plan.pattern_count; ++i) {
                const uint8_t n = plan.patterns[i].number;
                if (n < 96) header[18 + n / 8] &= static_cast<uint8_t>(~(1u << (n % 8)));
            }
        }
    }
    sink.put(header, sizeof header);
    for (int t = 0; t < written_tracks(plan); ++t) sink.put(plan.track_records[t], 16);

    if (plan.song) {
        const int entries = plan.play_count < 99 ? plan.play_count : 99;
        const int entry_size = plan.version == 1 ? 8 : 16;
        for (int j = 0; j < entries; ++j) {
            sink.put_byte(plan.play_list[j]);
            for (int i = 1; i < entry_size; ++i) sink.put_byte(0);
        }
        // All pattern records come before the first track block, hence two passes in the same
        // order.
        for (int i = 0; i < plan.pattern_count; ++i) sink.put(plan.patterns[i].record, 16);
        for (int i = 0; i < plan.pattern_count; ++i) write_blocks(plan, plan.patterns[i], sink);
    } else {
        // A pattern file without a pattern still gets a zeroed record and a zero count for each
        // track.
        static const TexturePattern none{};
        const TexturePattern& pattern = plan.pattern_count > 0 ? plan.patterns[0] : none;
        sink.put(pattern.record, 16);
        write_blocks(plan, pattern, sink);
    }
}

}  // namespace

uint32_t texture_file_size(const TexturePlan& plan) {
    // With neither buffer nor descriptor set, the sink only counts, so the size comes from the
    // same code that writes the file.
    Sink sink;
    write_all(plan, sink);
    return sink.position;
}

uint32_t write_texture(const TexturePlan& plan, uint8_t* out, uint32_t capacity) {
    Sink sink;
    sink.out = out;
    sink.capacity = capacity;
    sink.limit = plan.truncate_at;
    write_all(plan, sink);
    // position runs on past the cut, so the result is capped here; 500 bytes offered with
    // truncate_at 100 return 100.
    return sink.position < plan.truncate_at ? sink.position : plan.truncate_at;
}

bool write_texture_file(const TexturePlan& plan, const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    Sink sink;
    sink.fd = fd;
    sink.limit = plan.truncate_at;
    write_all(plan, sink);
    // Writes out what is still staged; this must precede both close and the check of failed.
    sink.flush();
    // close can report a late write error, so its result counts towards success.
    const bool closed = ::close(fd) == 0;
    return closed && !sink.failed;
}
