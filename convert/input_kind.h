// The input kinds of the converter and the texts of each (the screens' and vamtool's). The
// shared code takes the kind from the conversion at run time; a program fixes it at
// compile time (CONVERTER_KIND_SONG, _PATTERN or _MIDI).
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

// The texts and places that differ between the input kinds.
struct InputVariant {
    const char* prompt;
    int field_column;       // where the 14-character name field starts on row 0
    const char* extension;  // appended to the typed input name
    const char* open_message;
    const char* version_message;
    int message_column;  // where the two messages start on row 0
    const char* closing_question;
    const char* list_extension;  // the extension whose files the list shows
};

// One row per input kind, in the order of InputKind.
extern const InputVariant input_variants[input_kind_count];

inline const InputVariant& input_variant(InputKind kind) {
    return input_variants[static_cast<int>(kind)];
}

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
