// The input kind of this build of the converter, fixed at compile time.
#pragma once

enum class InputKind {
    texture_pattern,
    texture_song,
    seqplus_track,
    seqplus_song,
    mastertracks_pattern,
    mastertracks_song
};

#if defined(CONVERTER_KIND_SONG)
inline constexpr InputKind build_kind = InputKind::texture_song;
#elif defined(CONVERTER_KIND_PATTERN)
inline constexpr InputKind build_kind = InputKind::texture_pattern;
#else
#error "define CONVERTER_KIND_SONG or CONVERTER_KIND_PATTERN"
#endif

inline constexpr bool song_build = build_kind == InputKind::texture_song;
