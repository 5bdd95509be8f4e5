// The engraving stages through the engine: small scores built in the engine's units (2520
// a quarter beat, pitch 0 middle C), written as MusicXML, and the elements each stage
// must give read back from the text.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "score_build.h"
#include "score_engine.h"

namespace {

constexpr int q = 2520;  // a quarter in units

struct Note {
    int pitch;  // from middle C
    int start;  // units
    int length;
};

struct StaffNotes {
    uint8_t clef;
    std::vector<Note> notes;
};

std::string engrave(const std::vector<StaffNotes>& staves, int key = 0, bool find_key = false,
                    int numerator = 4, int denominator = 4, bool choose_clefs = false) {
    ScoreSettings s;
    s.key_signature = key;
    s.find_key = find_key;
    s.numerator = numerator;
    s.denominator = denominator;
    Score score;
    ScoreSummary summary;
    EXPECT_TRUE(start_score(s, score, summary));
    score.find_key = find_key;
    score.choose_clefs = choose_clefs;
    ScorePart& part = score.parts.emplace_back();
    part.name = "P";
    for (const StaffNotes& st : staves) {
        ScoreStaff& staff = add_staff(part, st.clef);
        for (const Note& n : st.notes) add_unit_note(score, staff, n.pitch, n.start, n.length);
    }
    finish_parts(score, summary);
    std::string xml;
    write_score(score, summary, [&](std::string_view part_text) {
        xml += part_text;
        return true;
    });
    return xml;
}

int count(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return static_cast<int>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// The notes' elements in order, each as "STEP[ALTER]OCTAVE type [acc] [stem]" or "rest type".
std::vector<std::string> notes_of(const std::string& xml) {
    std::vector<std::string> out;
    const std::regex note("<note>(.*?)</note>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), note); it != std::sregex_iterator();
         ++it) {
        const std::string body = (*it)[1];
        std::smatch m;
        std::string text;
        if (body.find("<rest") != std::string::npos) {
            text = "rest";
        } else if (std::regex_search(body, m,
                                     std::regex("<step>(.)</step>(<alter>(-?\\d)</alter>)?"
                                                "<octave>(\\d)</octave>"))) {
            text = std::string(m[1]) + (m[3].matched ? std::string(m[3]) : "") + std::string(m[4]);
        }
        if (std::regex_search(body, m, std::regex("<type>(\\w+)</type>"))) text += " " + m[1].str();
        if (body.find("<dot/>") != std::string::npos) text += ".";
        if (std::regex_search(body, m, std::regex("<accidental>([\\w-]+)</accidental>")))
            text += " " + m[1].str();
        if (std::regex_search(body, m, std::regex("<stem>(\\w+)</stem>"))) text += " " + m[1].str();
        if (body.find("<tie type=\"start\"/>") != std::string::npos) text += " ~";
        out.push_back(text);
    }
    return out;
}

TEST(EngravingStages, TwoLinesTwoVoicesStemsAndVisibleRests) {
    // A bass held for the bar under eighths; the bass enters an eighth late.
    std::vector<Note> notes;
    for (int i = 0; i < 8; ++i) notes.push_back({12 + (i % 2) * 2, i * q / 2, q / 2});
    notes.push_back({-12, q / 2, 7 * q / 2});
    const std::string xml = engrave({{'t', notes}});
    const std::vector<std::string> n = notes_of(xml);
    ASSERT_EQ(n.size(), 8u + 1 + 3);  // eighths, the late rest and the bass's tied values
    EXPECT_EQ(n[0], "C5 eighth up");
    EXPECT_EQ(n[8], "rest eighth");
    // The bass in voice 2, stems down, from the off-beat: to the beat, to the middle of
    // the bar, then a half.
    EXPECT_EQ(n[9], "C3 eighth down ~");
    EXPECT_EQ(n[10], "C3 quarter down ~");
    EXPECT_EQ(n[11], "C3 half down");
    EXPECT_EQ(count(xml, "<voice>2</voice>"), 4);
    EXPECT_EQ(count(xml, "<forward>"), 0);
}

TEST(EngravingStages, AccidentalsThroughTheBar) {
    // F major: B natural twice, then B flat, in one bar; B natural again in the next.
    const std::string xml = engrave(
        {{'t', {{11, 0, q}, {11, q, q}, {10, 2 * q, q}, {9, 3 * q, q}, {11, 4 * q, q}}}}, -1);
    const std::vector<std::string> n = notes_of(xml);
    ASSERT_GE(n.size(), 5u);
    EXPECT_EQ(n[0], "B4 quarter natural");
    EXPECT_EQ(n[1], "B4 quarter");
    EXPECT_EQ(n[2], "B-14 quarter flat");
    EXPECT_EQ(n[3], "A4 quarter");
    EXPECT_EQ(n[4], "B4 quarter natural");
}

TEST(EngravingStages, SpellingByDirectionAndKeyFound) {
    // C major given: C C# D and E Eb D.
    const std::vector<std::string> up = notes_of(engrave(
        {{'t',
          {{0, 0, q}, {1, q, q}, {2, 2 * q, q}, {4, 3 * q, q}, {3, 4 * q, q}, {2, 5 * q, q}}}}));
    ASSERT_EQ(up.size(), 7u);  // and a half rest
    EXPECT_EQ(up[1], "C14 quarter sharp");
    EXPECT_EQ(up[4], "E-14 quarter flat");
    // No key given: an E flat major scale up and down finds three flats and spells them.
    std::vector<Note> scale;
    const int steps[] = {3, 5, 7, 8, 10, 12, 14, 15, 14, 12, 10, 8, 7, 5, 3, 3};
    for (int i = 0; i < 16; ++i) scale.push_back({steps[i], i * q, q});
    const std::string found = engrave({{'t', scale}}, 0, true);
    EXPECT_EQ(count(found, "<fifths>-3</fifths>"), 1);
    EXPECT_EQ(count(found, "<alter>1</alter>"), 0);
    EXPECT_EQ(count(found, "<accidental>"), 0);
}

TEST(EngravingStages, AKeyChangeFoundIsWrittenWhereItStarts) {
    // Twenty bars of E flat major, then twenty of C major, no key given.
    const int e_flat[] = {3, 5, 7, 8, 10, 12, 14, 15};
    const int c_major[] = {0, 2, 4, 5, 7, 9, 11, 12};
    std::vector<Note> notes;
    for (int bar = 0; bar < 40; ++bar)
        for (int beat = 0; beat < 4; ++beat) {
            const int* scale = bar < 20 ? e_flat : c_major;
            notes.push_back({scale[(bar + beat * 2) % 8], (bar * 4 + beat) * q, q});
        }
    const std::string xml = engrave({{'t', notes}}, 0, true);
    EXPECT_EQ(count(xml, "<fifths>-3</fifths>"), 1);
    EXPECT_EQ(count(xml, "<fifths>0</fifths>"), 1);
    // In C major nothing needs an accidental, nor in E flat.
    EXPECT_EQ(count(xml, "<accidental>"), 0);
}

TEST(EngravingStages, BeamsAndValuesByTheMetre) {
    // 4/4: eight eighths beamed in two half bars; a half on beat 2 split at the middle.
    std::vector<Note> eighths;
    for (int i = 0; i < 8; ++i) eighths.push_back({i, i * q / 2, q / 2});
    const std::string xml =
        engrave({{'t', eighths}, {'b', {{-24, 0, q}, {-24, q, 2 * q}, {-24, 3 * q, q}}}});
    EXPECT_EQ(count(xml, "<beam number=\"1\">begin</beam>"), 2);
    EXPECT_EQ(count(xml, "<beam number=\"1\">continue</beam>"), 4);
    EXPECT_EQ(count(xml, "<beam number=\"1\">end</beam>"), 2);
    const std::vector<std::string> n = notes_of(xml);
    ASSERT_EQ(n.size(), 8u + 4);
    EXPECT_EQ(n[9], "C2 quarter ~");
    EXPECT_EQ(n[10], "C2 quarter");
    // 6/8: a dotted quarter on the beat is one value, beamed eighths by the dotted beat.
    const std::string compound = engrave(
        {{'t',
          {{0, 0, 3 * q / 2}, {2, 3 * q / 2, q / 2}, {4, 2 * q, q / 2}, {5, 5 * q / 2, q / 2}}}},
        0, false, 6, 8);
    EXPECT_EQ(notes_of(compound)[0], "C4 quarter.");
    EXPECT_EQ(count(compound, "<beam number=\"1\">begin</beam>"), 1);
}

TEST(EngravingStages, DrumsAndClefs) {
    // Hi-hat eighths over a bass drum on the beats: x noteheads up, the feet down.
    std::vector<Note> kit;
    for (int i = 0; i < 8; ++i) kit.push_back({42 - 60, i * q / 2, q / 4});
    for (int i = 0; i < 4; ++i) kit.push_back({36 - 60, i * q, q / 4});
    const std::string drums = engrave({{'d', kit}});
    EXPECT_EQ(count(drums, "<notehead>x</notehead>"), 8);
    EXPECT_EQ(count(drums, "<stem>down</stem>"), 4);
    EXPECT_EQ(count(drums, "<stem>up</stem>"), 8);
    // A low line in a part whose clefs the engine chooses gets the bass clef.
    const std::string low =
        engrave({{'t', {{-24, 0, q}, {-20, q, q}, {-17, 2 * q, q}}}}, 0, false, 4, 4, true);
    EXPECT_EQ(count(low, "<sign>F</sign>"), 1);
}

}  // namespace
