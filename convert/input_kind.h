// The input kinds of the converter. The shared code takes the kind from the conversion at
// run time; a program fixes it at compile time (CONVERTER_KIND_SONG, _PATTERN or _MIDI).
#pragma once

enum class InputKind {
    texture_pattern,
    texture_song,
    seqplus_track,
    seqplus_song,
    mastertracks_pattern,
    mastertracks_song,
    midi_file
};

inline constexpr int input_kind_count = 7;

#if defined(CONVERTER_KIND_SONG)
inline constexpr InputKind build_kind = InputKind::texture_song;
#elif defined(CONVERTER_KIND_PATTERN)
inline constexpr InputKind build_kind = InputKind::texture_pattern;
#elif defined(CONVERTER_KIND_MIDI)
inline constexpr InputKind build_kind = InputKind::midi_file;
#endif

#if defined(CONVERTER_KIND_SONG) || defined(CONVERTER_KIND_PATTERN) || defined(CONVERTER_KIND_MIDI)
inline constexpr bool song_build = build_kind == InputKind::texture_song;
#endif
