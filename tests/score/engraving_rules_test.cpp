// The engraving rules on plain inputs: spelling on the line of fifths, key finding,
// accidentals, written values by the metre, beams and voices by line.
#include <gtest/gtest.h>

#include <string>

#include "accidental_state.h"
#include "beam_groups.h"
#include "key_profiles.h"
#include "line_of_fifths.h"
#include "metre_values.h"
#include "voice_separation.h"

namespace {

std::string name(const SpelledPitch& p) {
    std::string s(1, p.step);
    for (int i = 0; i < p.alter; ++i) s += '#';
    for (int i = 0; i > p.alter; --i) s += 'b';
    return s + std::to_string(p.octave);
}

std::string spelled(const std::vector<SpellNote>& notes) {
    const std::vector<int> places = spell_line(notes);
    std::string out;
    for (size_t i = 0; i < notes.size(); ++i)
        out += (i ? " " : "") + name(spell_at(notes[i].pitch, places[i]));
    return out;
}

// A line in one key, each note's direction to the next taken from the pitches.
std::vector<SpellNote> line(std::vector<int> pitches, int fifths, bool minor = false) {
    std::vector<SpellNote> notes;
    for (size_t i = 0; i < pitches.size(); ++i) {
        int step = 0;
        if (i + 1 < pitches.size() && std::abs(pitches[i + 1] - pitches[i]) == 1)
            step = pitches[i + 1] - pitches[i];
        notes.push_back({pitches[i], fifths, minor, step});
    }
    return notes;
}

TEST(Spelling, PlacesAndOctaves) {
    EXPECT_EQ(name(spell_at(61, 7)), "C#4");
    EXPECT_EQ(name(spell_at(61, -5)), "Db4");
    EXPECT_EQ(name(spell_at(60, 12)), "B#3");   // sounds as middle C
    EXPECT_EQ(name(spell_at(71, -7)), "Cb5");   // sounds as the B below
    EXPECT_EQ(name(spell_at(62, 14)), "C##4");  // double sharp
    EXPECT_EQ(fifths_place('B', -1), -2);
    EXPECT_EQ(fifths_place('F', 1), 6);
    // Key signatures: F sharp in G, B flat in F, C flat only in seven flats.
    EXPECT_EQ(key_alter(1, 'F'), 1);
    EXPECT_EQ(key_alter(1, 'C'), 0);
    EXPECT_EQ(key_alter(-1, 'B'), -1);
    EXPECT_EQ(key_alter(-5, 'C'), 0);
    EXPECT_EQ(key_alter(-6, 'C'), -1);
    EXPECT_EQ(key_alter(-7, 'F'), -1);
    EXPECT_EQ(key_alter(6, 'B'), 0);
    EXPECT_EQ(key_alter(7, 'B'), 1);
}

TEST(Spelling, ByKeyAndDirection) {
    struct Case {
        std::vector<int> pitches;
        int fifths;
        bool minor;
        const char* expected;
    };
    const Case cases[] = {
        // The scales of flat keys are flats, of sharp keys sharps.
        {{65, 67, 69, 70, 72}, -1, false, "F4 G4 A4 Bb4 C5"},
        {{63, 65, 67, 68, 70}, -3, false, "Eb4 F4 G4 Ab4 Bb4"},
        {{66, 68, 70, 71, 73}, 6, false, "F#4 G#4 A#4 B4 C#5"},
        // A minor's raised seventh is a sharp, C minor's a natural, its sixth a flat.
        {{69, 68, 69}, 0, true, "A4 G#4 A4"},
        {{72, 71, 72, 68, 67}, -3, true, "C5 B4 C5 Ab4 G4"},
        // Chromatic steps by their direction in C major: up sharps, down flats.
        {{60, 61, 62, 63, 64}, 0, false, "C4 C#4 D4 D#4 E4"},
        {{64, 63, 62, 61, 60}, 0, false, "E4 Eb4 D4 Db4 C4"},
        // A chromatic note falling to its own letter's flat stays near the key: B natural
        // to B flat in F major, not C flat.
        {{71, 71, 70, 69}, -1, false, "B4 B4 Bb4 A4"},
        // Without a direction, the nearer spelling: B flat and F sharp in C.
        {{70}, 0, false, "Bb4"},
        {{66}, 0, false, "F#4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spelled(line(c.pitches, c.fifths, c.minor)), c.expected) << c.expected;
}

TEST(KeyFinding, ScalesAndChanges) {
    auto scale_time = [](std::initializer_list<int> classes, int tonic_weight_class) {
        PitchClassTime t{};
        for (int pc : classes) t[static_cast<size_t>(pc)] += 1;
        t[static_cast<size_t>(tonic_weight_class)] += 2;  // the tonic heard most
        return t;
    };
    const PitchClassTime e_flat = scale_time({3, 5, 7, 8, 10, 0, 2}, 3);
    const FoundKey k = best_key(e_flat);
    EXPECT_EQ(k.tonic, 3);
    EXPECT_FALSE(k.minor);
    EXPECT_EQ(k.fifths, -3);
    // A harmonic minor scale with its tonic: A minor, no signature.
    const FoundKey a = best_key(scale_time({9, 11, 0, 2, 4, 5, 8}, 9));
    EXPECT_EQ(a.tonic, 9);
    EXPECT_TRUE(a.minor);
    EXPECT_EQ(a.fifths, 0);
    EXPECT_EQ(best_key(PitchClassTime{}).fit, 0);

    // 24 bars in E flat, then 24 in C: one change, near bar 24.
    std::vector<PitchClassTime> bars(24, e_flat);
    const PitchClassTime c_major = scale_time({0, 2, 4, 5, 7, 9, 11}, 0);
    for (int i = 0; i < 24; ++i) bars.push_back(c_major);
    const std::vector<KeyFrom> keys = find_keys(bars);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key.fifths, -3);
    EXPECT_EQ(keys[1].key.fifths, 0);
    EXPECT_NEAR(keys[1].bar, 24, 2);
    // A short excursion does not change the key.
    std::vector<PitchClassTime> brief(40, c_major);
    brief[20] = e_flat;
    brief[21] = e_flat;
    EXPECT_EQ(find_keys(brief).size(), 1u);
}

TEST(Accidentals, CarriedThroughTheBarByOctave) {
    AccidentalState a;
    a.start_bar(-1);  // F major
    auto word = [](const char* w) { return std::string(w ? w : "-"); };
    EXPECT_EQ(word(a.note('B', -1, 4, false)), "-");       // the signature's flat
    EXPECT_EQ(word(a.note('B', 0, 4, false)), "natural");  // cancelled
    EXPECT_EQ(word(a.note('B', 0, 4, false)), "-");        // carried
    EXPECT_EQ(word(a.note('B', -1, 3, false)), "-");       // other octave: the signature's
    EXPECT_EQ(word(a.note('B', -1, 4, false)), "flat");    // back to the flat
    EXPECT_EQ(word(a.note('F', 1, 4, false)), "sharp");
    EXPECT_EQ(word(a.note('F', 2, 4, false)), "double-sharp");
    a.start_bar(-1);
    EXPECT_EQ(word(a.note('F', 1, 4, true)), "-");  // tied over the bar line
    EXPECT_EQ(word(a.note('F', 1, 4, false)), "sharp");
    EXPECT_EQ(word(a.note('E', -1, 4, false)), "flat");
    // After a D and a D flat at once the next D shows its accidental either way.
    a.unsettle('D', 4);
    EXPECT_EQ(word(a.note('D', 0, 4, false)), "natural");
}

std::string values(int num, int den, double from, double to, bool rest = false) {
    // In quarters of 128 units each: a whole is 512.
    const int64_t q = 128, whole = 4 * q;
    const MetreLevels l = metre_levels(num, den, whole);
    std::string out;
    const char* types[] = {"w", "h", "q", "8", "16", "32", "64", "128"};
    for (const MetreValue& v :
         metre_split(l, whole, static_cast<int64_t>(from * q), static_cast<int64_t>(to * q), rest))
        out += std::string(out.empty() ? "" : " ") + types[v.type] + (v.dots ? "." : "");
    return out;
}

TEST(MetreValues, FewestTiesThatShowTheBeat) {
    struct Case {
        int num, den;
        double from, to;  // quarters from the bar's start
        bool rest;
        const char* expected;
    };
    const Case cases[] = {
        {4, 4, 0, 1.5, false, "q."},  // a dotted quarter on the beat
        {4, 4, 1, 3, false, "q q"},   // a half on beat 2: split at the middle
        {3, 4, 1, 3, false, "h"},     // but not in 3/4
        {4, 4, 0, 3, false, "h."},
        {4, 4, 2, 4, false, "h"},
        {4, 4, 0.5, 1.5, false, "q"},    // a quarter between eighths
        {4, 4, 1.5, 2.5, false, "8 8"},  // across the middle of 4/4
        {2, 4, 0.5, 1.5, false, "q"},
        {4, 4, 0.5, 2, false, "8 q"},  // an off-beat note shows the next beat
        {4, 4, 0.25, 1, false, "8."},  // within a beat anything
        {4, 4, 0, 4, false, "w"},
        {4, 4, 0, 1.5, true, "q 8"},  // rests cross a beat only to a beat
        {4, 4, 1, 3, true, "q q"},
        {4, 4, 0, 2, true, "h"},
        {6, 8, 0, 1.5, false, "q."},   // compound: the dotted beat
        {6, 8, 1, 2, false, "8 8"},    // a quarter across the beat
        {6, 8, 0.5, 1.5, false, "q"},  // within the beat
        {3, 8, 0.5, 1.5, false, "q"},
        {12, 8, 0, 3, false, "h."},
        {12, 8, 1.5, 4.5, false, "q. q."},  // the middle of 12/8
        {2, 2, 0.5, 1.5, false, "q"},       // a syncopation in cut time
        {2, 2, 0, 2, false, "h"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(values(c.num, c.den, c.from, c.to, c.rest), c.expected)
            << c.num << "/" << c.den << " " << c.from << "-" << c.to << (c.rest ? " rest" : "");
}

// Beams as text: per item its level-1 and level-2 states.
std::string beams(int num, int den, const std::vector<BeamItem>& items) {
    const Metre m{num, den, 512};
    std::string out;
    const char* codes[] = {"-", "b", "c", "e", "f", "k"};
    for (const BeamMarks& b : beam_bar(m, items)) {
        if (!out.empty()) out += ' ';
        out += codes[static_cast<int>(b.level[0])];
        if (b.level[1] != BeamState::none) out += codes[static_cast<int>(b.level[1])];
    }
    return out;
}

std::vector<BeamItem> run(std::initializer_list<int> durations_in_16ths, int rest_at = -1) {
    std::vector<BeamItem> items;
    int64_t at = 0;
    int index = 0;
    for (int d : durations_in_16ths) {
        const int64_t units = d * 32;
        const int beams_of = d >= 4 ? 0 : d >= 2 ? 1 : 2;
        items.push_back({at, units, beams_of, index == rest_at});
        at += units;
        ++index;
    }
    return items;
}

TEST(Beams, ByBeatGroups) {
    // 4/4 eighths: two half bars.
    EXPECT_EQ(beams(4, 4, run({2, 2, 2, 2, 2, 2, 2, 2})), "b c c e b c c e");
    // A rest breaks the half bar into beats.
    EXPECT_EQ(beams(4, 4, run({2, 2, 2, 2, 2, 2, 2, 2}, 2)), "b e - - b c c e");
    // Sixteenths by the beat, secondary beams within.
    EXPECT_EQ(beams(2, 4, run({1, 1, 1, 1, 1, 1, 1, 1})), "bb cc cc ee bb cc cc ee");
    // A dotted eighth and a sixteenth: the hook backward; the reverse forward.
    EXPECT_EQ(beams(2, 4, run({3, 1, 1, 3})), "b ek bf e");
    // 3/4: by beats, a quarter unbeamed.
    EXPECT_EQ(beams(3, 4, run({2, 2, 4, 2, 2})), "b e - b e");
    // 6/8: by dotted quarters.
    EXPECT_EQ(beams(6, 8, run({2, 2, 2, 2, 2, 2})), "b c e b c e");
    // A lone eighth keeps its flag.
    EXPECT_EQ(beams(2, 4, run({2, 2}, 0)), "- -");
    EXPECT_EQ(beams(6, 8, run({4, 2, 2, 2, 2})), "- - b c e");
    // Sixteenths of a 16th-eighth-16th figure.
    EXPECT_EQ(beams(2, 4, run({1, 2, 1, 4})), "bf c ek -");
}

std::string voices(const std::vector<LineChord>& chords, int64_t bar = 16) {
    const VoiceChoice v = separate_voices(chords, bar);
    std::string out;
    for (size_t i = 0; i < chords.size(); ++i) out += std::to_string(v.voice[i]);
    return out;
}

TEST(Voices, ByLine) {
    // One line: one voice.
    EXPECT_EQ(voices({{0, 4, 60, 60}, {4, 8, 72, 72}, {8, 12, 48, 48}}), "000");
    // A held bass under moving sixteenths: the bass below, both starting together.
    EXPECT_EQ(
        voices({{0, 1, 67, 67}, {0, 8, 48, 48}, {1, 2, 72, 72}, {2, 3, 76, 76}, {3, 4, 72, 72}}),
        "01000");
    // The lower line enters first: it still goes below the upper that enters over it.
    EXPECT_EQ(voices({{0, 8, 48, 48}, {2, 4, 72, 72}, {4, 6, 74, 74}}), "100");
    // Lines crossing continuity: each keeps its voice by nearness.
    EXPECT_EQ(
        voices({{0, 4, 72, 72}, {0, 4, 55, 55}, {4, 6, 71, 71}, {4, 8, 57, 57}, {6, 8, 69, 69}}),
        "01010");
    // A bar without overlaps is one voice again.
    EXPECT_EQ(voices({{0, 8, 48, 48}, {2, 4, 72, 72}, {16, 20, 50, 50}, {20, 24, 70, 70}}), "1000");
}

TEST(Voices, NeverMoreThanFour) {
    // A six-note arpeggio held to the bar's end: the fifth entry frees a voice.
    std::vector<LineChord> chords;
    for (int i = 0; i < 6; ++i) chords.push_back({i, 16, 48 + 4 * i, 48 + 4 * i});
    const VoiceChoice v = separate_voices(chords, 16);
    EXPECT_EQ(v.cut, 2);
    for (size_t i = 0; i < chords.size(); ++i) {
        EXPECT_GE(v.voice[i], 0);
        EXPECT_LT(v.voice[i], 4);
    }
    // No voice holds two chords at once.
    for (size_t i = 0; i < chords.size(); ++i)
        for (size_t j = i + 1; j < chords.size(); ++j)
            if (v.voice[i] == v.voice[j]) {
                EXPECT_LE(v.end[i], chords[j].start) << i << " " << j;
            }
}

}  // namespace
