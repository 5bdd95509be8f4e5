// A song of six tracks of 3000 notes: its stream file holds some hundred kilobytes, written
// in many pieces.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "texture_writer.h"

inline void write_busy_song(const std::filesystem::path& path) {
    static uint8_t storage[6][20000];
    TexturePattern pattern;
    for (int t = 0; t < 6; ++t) {
        TextureEvents ev(storage[t], sizeof storage[t]);
        for (int i = 0; i < 1500; ++i) {
            const auto pitch = static_cast<uint8_t>(40 + i % 40);
            ev.note_on(i == 0 ? 0 : 30, static_cast<uint8_t>(t), pitch, 90)
                .note_off(30, static_cast<uint8_t>(t), pitch);
        }
        pattern.blocks[t] = ev.block();
    }
    TexturePlan plan = texture_song(120, 6);
    for (int t = 0; t < 6; ++t) set_track_name(plan, t, "Part");
    plan.patterns = &pattern;
    plan.pattern_count = 1;
    plan.play_count = 2;
    ASSERT_TRUE(write_texture_file(plan, path.c_str()));
}
