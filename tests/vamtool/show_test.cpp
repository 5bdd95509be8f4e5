// vamtool show: the header in the settings screen's words, the staff list, each note on
// a line, JSON for scripts, and damaged files shown as far as they go.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "commands.h"
#include "stream_fixture.h"

namespace fs = std::filesystem;
using namespace tool_test;

namespace {

// Feeds byte arrays built by StreamFixture to show_stream in the test process and compares the
// status, the text or JSON and the error text with what is expected. Show::show writes the bytes
// to one scratch file, makes the call and gathers the results in a Shown; show_json goes the same
// way with JSON switched on and parses the output. header_value and note_lines take the printed
// text apart again, so the tests compare values and not column widths. Each call overwrites the
// same song.str, so a Shown holds its own copies and stays valid after the next call.
struct Shown {
    int status;
    std::string out;
    std::string err;
    std::string path;
};

// A new object is built for each TEST_F, so every test gets its own dir member and sees no file
// that another test wrote.
class Show : public testing::Test {
  protected:
    // The path goes back to the caller in the result because the error messages begin with it, and
    // a test needs it to build the line it expects.
    Shown show(const Bytes& bytes, bool json = false) {
        Shown s;
        s.path = dir.file("song.str");
        write_bytes(s.path, bytes);
        std::ostringstream out, err;
        s.status = show_stream(s.path, json, out, err);
        s.out = out.str();
        s.err = err.str();
        return s;
    }
    // Drops the exit status, so it serves damaged files too, which exit 1 but still print a
    // document. Output that is no JSON makes parse throw, which fails the test.
    nlohmann::json show_json(const Bytes& bytes) {
        const Shown s = show(bytes, true);
        return nlohmann::json::parse(s.out);
    }

    ScratchDir dir{"vamtool_show"};
};

// The value printed after a label of the header, or "" when the line is absent.
std::string header_value(const std::string& out, const std::string& label) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 can match at the start of the line and nowhere else, so this asks
        // whether the line begins with two spaces and the label.
        if (line.rfind("  " + label, 0) != 0) continue;
        // The search starts behind the indent and the label, so a value keeps its inner spaces:
        // "Dotted Half Note" comes back whole, whatever padding stands before it.
        const size_t value = line.find_first_not_of(' ', 2 + label.size());
        return value == std::string::npos ? "" : line.substr(value);
    }
    return "";
}

// The lines of one staff's note table: position, pitch, length.
struct NoteLine {
    // length holds all the rest of the line, the note value in brackets included, for example
    // "2520 (Quarter Note)".
    std::string position, pitch, length;
};
// Splits off the first word of `text` (after spaces); "" when there is none.
std::string next_word(std::string& text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        // Emptying the text lets a caller ask again and again at the end of a line and get "" each
        // time.
        text.clear();
        return "";
    }
    const size_t end = text.find(' ', start);
    // For the last word end is npos, and the count end - start is then larger than the text;
    // substr cuts it off at the end of the string.
    std::string word = text.substr(start, end - start);
    text = end == std::string::npos ? "" : text.substr(end);
    return word;
}

// Accepts "1:1+0", "0:4+2515" and "2+0". The plus sign is required because the rows of the staff
// list begin with a bare number, which would pass as a position otherwise.
bool is_position(const std::string& word) {
    if (word.find('+') == std::string::npos) return false;
    // isdigit is undefined for negative values, and a plain char may be negative, hence the cast
    // to unsigned char.
    for (char ch : word)
        if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != ':' && ch != '+' && ch != '-')
            return false;
    return true;
}

std::vector<NoteLine> note_lines(const std::string& out) {
    std::vector<NoteLine> notes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Titles and the "Staff N, ..." headings are not indented and drop out here; the indented
        // header lines and staff rows are rejected by the position test below.
        if (line.rfind("  ", 0) != 0) continue;
        std::string rest = line;
        std::string position = next_word(rest);
        // Without a known beat a position prints as two words, such as "beat 2+0". They are joined
        // here so that pitch and length are still the next two items.
        if (position == "beat") position.append(" ").append(next_word(rest));
        // Tests what follows the last space, "2+0" in "beat 2+0". With no space rfind gives npos,
        // npos + 1 wraps to 0 and the whole word is tested.
        if (!is_position(position.substr(position.rfind(' ') + 1))) continue;
        const std::string pitch = next_word(rest);
        const size_t length = rest.find_first_not_of(' ');
        // A row without a length is not collected, so it shows up as a wrong count in the caller's
        // size check.
        if (length == std::string::npos) continue;
        notes.push_back({position, pitch, rest.substr(length)});
    }
    return notes;
}

// With the fixture's quarter beat of 2520 units and 4/4, a bar is 10080 units, so all five notes
// lie in bar 1: the flute on beats 1 and 2, the bass on 1, 3 and 4. The file is 254 + 30 + 40 =
// 324 bytes long, which the tests that cut it rely on.
StreamFixture two_staves() {
    StreamFixture f;
    f.staves = {{'t', "Flute", 0, {{4, 0, 2520}, {7, 2520, 1260}}},
                {'b', "Bass", 0, {{-24, 0, 5040}, {-20, 5040, 2520}, {-17, 7560, 2520}}}};
    return f;
}

TEST_F(Show, HeaderNamesEverySettingAsTheScreenDoes) {
    // Indexed by the beat code stored in the header, so the order of the names is part of what is
    // tested.
    const char* const beats[8] = {
        "Sixteenth Note", "Dotted Sixteenth Note", "Eighth Note", "Dotted Eighth Note",
        "Quarter Note",   "Dotted Quarter Note",   "Half Note",   "Dotted Half Note"};
    // Indexed by key + 5: -5 is entry 0, "5 Flats", and 0 is entry 5, "None".
    const char* const keys[11] = {"5 Flats", "4 Flats",  "3 Flats",  "2 Flats",  "1 Flat",  "None",
                                  "1 Sharp", "2 Sharps", "3 Sharps", "4 Sharps", "5 Sharps"};
    for (int beat = 0; beat < 8; ++beat) {
        // Each round starts from a new fixture and changes the fields under test, so no value
        // carries over from the round before.
        StreamFixture f = two_staves();
        f.beat = beat;
        f.numerator = 1;  // 1/32 fits every beat
        f.denominator = 32;
        const Shown s = show(f.bytes());
        EXPECT_EQ(header_value(s.out, "Beat:"), beats[beat]);
        EXPECT_EQ(header_value(s.out, "Time Signature:"), "1/32");
        EXPECT_EQ(s.status, 0) << s.err;
    }
    for (int key = -5; key <= 5; ++key) {
        StreamFixture f = two_staves();
        f.key_signature = key;
        EXPECT_EQ(header_value(show(f.bytes()).out, "Key Signature:"), keys[key + 5]);
    }
    for (int staves = 6; staves <= 16; ++staves) {
        StreamFixture f = two_staves();
        f.staves_per_page = staves;
        EXPECT_EQ(header_value(show(f.bytes()).out, "Maximum Staves per Page:"),
                  std::to_string(staves));
    }
    for (int bars = 1; bars <= 8; ++bars) {
        StreamFixture f = two_staves();
        f.bars_per_line = bars;
        EXPECT_EQ(header_value(show(f.bytes()).out, "Bars Per Line:"), std::to_string(bars));
    }
    for (int numerator = 1; numerator <= 12; ++numerator) {
        for (int denominator : {1, 2, 4, 8, 16, 32}) {
            StreamFixture f = two_staves();
            // A dotted-quarter beat does not fit many of the 72 signatures tried here, and those
            // carry a remark after the fraction. The comparison therefore stops at the first
            // space.
            f.beat = 5;
            f.numerator = numerator;
            f.denominator = denominator;
            const std::string shown = header_value(show(f.bytes()).out, "Time Signature:");
            EXPECT_EQ(shown.substr(0, shown.find(' ')),
                      std::to_string(numerator) + "/" + std::to_string(denominator));
        }
    }
    // A time signature that does not fit the beat is marked.
    struct Fit {
        int beat, numerator, denominator;
        bool fits;
    };
    // Length alone does not decide the fit: 6/8 and 3/4 last equally long, two dotted quarters,
    // yet with beat 5 the first fits and the second does not. A bar may be shorter than the beat,
    // as 1/8 with a quarter beat is, but 3/8, one and a half quarter beats, is marked.
    for (const Fit k :
         {Fit{4, 4, 4, true}, Fit{4, 3, 4, true}, Fit{4, 6, 8, true}, Fit{4, 1, 8, true},
          Fit{4, 3, 8, false}, Fit{5, 6, 8, true}, Fit{5, 12, 8, true}, Fit{5, 4, 4, false},
          Fit{5, 3, 4, false}, Fit{6, 3, 4, false}, Fit{7, 3, 4, true}, Fit{7, 4, 4, false},
          Fit{1, 9, 32, true}, Fit{1, 3, 16, false}}) {
        StreamFixture f = two_staves();
        f.beat = k.beat;
        f.numerator = k.numerator;
        f.denominator = k.denominator;
        const std::string time = std::to_string(k.numerator) + "/" + std::to_string(k.denominator);
        EXPECT_EQ(header_value(show(f.bytes()).out, "Time Signature:"),
                  k.fits ? time : time + " (does not fit the beat)");
    }
    EXPECT_EQ(header_value(show(two_staves().bytes()).out, "Staves:"), "2");
    // The labels are the screen's, in the order it draws them, the staff count last.
    std::vector<std::string> labels;
    std::istringstream lines(show(two_staves().bytes()).out);
    // Stops at the first empty line, which keeps the staff list out, and skips the title because
    // it has no indent. With the colon at index c, the count c - 1 from index 2 takes the label up
    // to and including the colon.
    for (std::string line; std::getline(lines, line) && !line.empty();)
        if (line.rfind("  ", 0) == 0) labels.push_back(line.substr(2, line.find(':') - 1));
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Key Signature:", "Beat:", "Bars Per Line:",
                                        "Time Signature:", "Maximum Staves per Page:", "Staves:"}));
}

TEST_F(Show, StaffListHasNumberNameAndClef) {
    StreamFixture f;
    // The part digit is printed after the name, so two staves of one instrument can be told apart.
    // The byte 0x81 in the name must come out as the two UTF-8 bytes of a u with umlaut, and the
    // last staff has no name at all.
    f.staves = {{'t', "Piano", '1', {}},   {'b', "Piano", '2', {}},   {'a', "Viola", 0, {}},
                {'d', "Drums", 0, {}},     {'t', "Strings", '1', {}}, {'b', "Strings", '2', {}},
                {'t', "M\x81ller", 0, {}}, {'t', "", 0, {}}};
    const Shown s = show(f.bytes());
    EXPECT_EQ(s.status, 0) << s.err;
    std::vector<std::vector<std::string>> rows;
    // Starts at the heading of the list. If the heading is missing, find gives npos and substr
    // throws, which fails the test.
    std::istringstream lines(s.out.substr(s.out.find("Staff  Name")));
    std::string line;
    // Discards the heading line itself, so that the loop sees rows of staves until the empty line
    // behind the list.
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty()) {
        // Number, name (may be empty or hold a space), clef.
        std::string rest = line;
        const std::string number = next_word(rest);
        // The row is split from the right because the name can hold a space or be empty, while the
        // clef is one word: "1  Piano 1  Treble" gives the clef "Treble" and leaves "Piano 1".
        const size_t clef_at = rest.find_last_of(' ');
        const std::string clef = rest.substr(clef_at + 1);
        std::string name = rest.substr(0, clef_at);
        // A name of nothing but padding has no first letter, so all of it is erased; the row of
        // staff 8 ends up as "".
        name.erase(0, name.find_first_not_of(' ') == std::string::npos
                          ? name.size()
                          : name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        rows.push_back({number, name, clef});
    }
    const std::vector<std::vector<std::string>> expected = {
        {"1", "Piano 1", "Treble"},       {"2", "Piano 2", "Bass"},     {"3", "Viola", "Alto"},
        {"4", "Drums", "Drum"},           {"5", "Strings 1", "Treble"}, {"6", "Strings 2", "Bass"},
        {"7", "M\xC3\xBCller", "Treble"}, {"8", "", "Treble"}};
    // An ASSERT, since the loop below indexes both lists with the same i.
    ASSERT_EQ(rows.size(), expected.size()) << s.out;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], expected[i][0]);
        EXPECT_EQ(rows[i][1], expected[i][1]);
        EXPECT_EQ(rows[i][2], expected[i][2]);
    }
    // A staff without notes still gets its heading, with the count 0.
    EXPECT_NE(s.out.find("Staff 5, Strings 1, Treble: 0 notes"), std::string::npos) << s.out;
}

TEST_F(Show, NotesByBarBeatPitchAndValue) {
    struct Case {
        // The beat decides what a length is called: 2520 units are one beat, a quarter note with
        // beat 4 but a dotted half note with beat 7.
        int beat, numerator, denominator, key;
        // A pitch counts semitones from middle C, so 0 is C4 and 67 is G9; the key decides the
        // spelling, pitch 1 being C#4 without flats and Db4 in one flat.
        Note note;
        const char* position;
        const char* pitch;
        const char* length;
    };
    // A position is bar:beat+units, bars and beats counted from 1. 10080 + 2520 + 630 is one bar,
    // one beat and 630 units, hence 2:2+630. Start -5 rounds down to bar 0, where 10075 units are
    // three beats and 2515, hence 0:4+2515. In 1/8 with a quarter beat a bar is 1260 units, so
    // 3820 is three bars and 40 units, hence 4:1+40. A length that is no note value, such as 1000,
    // prints as the bare number.
    const Case cases[] = {
        {4, 4, 4, 0, {0, 0, 2520}, "1:1+0", "C4", "2520 (Quarter Note)"},
        {4, 4, 4, 0, {1, 10080 + 2520 + 630, 1260}, "2:2+630", "C#4", "1260 (Eighth Note)"},
        {4, 4, 4, -1, {1, 0, 10080}, "1:1+0", "Db4", "10080 (Whole Note)"},
        {4, 4, 4, -3, {-2, 0, 15120}, "1:1+0", "Bb3", "15120 (Dotted Whole Note)"},
        {4, 4, 4, 2, {-61, 0, 1000}, "1:1+0", "B-2", "1000"},
        {4, 4, 4, 0, {67, 0, 3780}, "1:1+0", "G9", "3780 (Dotted Quarter Note)"},
        {4, 4, 4, 0, {-60, 0, 315}, "1:1+0", "C-1", "315 (Thirty-second Note)"},
        {4, 4, 4, 0, {12, 0, 0}, "1:1+0", "C5", "0"},
        // Before the start: five units before bar 1 are in bar 0.
        {4, 4, 4, 0, {0, -5, 10}, "0:4+2515", "C4", "10"},
        // A dotted-quarter beat in 6/8: two beats a bar, a quarter note 1680 units.
        {5, 6, 8, 0, {0, 5040 + 2520 + 10, 1680}, "2:2+10", "C4", "1680 (Quarter Note)"},
        {5, 6, 8, 0, {0, 0, 840}, "1:1+0", "C4", "840 (Eighth Note)"},
        {5, 6, 8, 0, {0, 0, 5040}, "1:1+0", "C4", "5040 (Dotted Half Note)"},
        // A bar shorter than the beat: 1/8 with a quarter beat is half a beat.
        {4, 1, 8, 0, {0, 2520 + 1300, 1260}, "4:1+40", "C4", "1260 (Eighth Note)"},
        // A dotted-sixteenth beat: a thirty-second note is a third of it.
        {1, 3, 32, 0, {0, 2520 * 3, 840}, "4:1+0", "C4", "840 (Thirty-second Note)"},
        {1, 3, 32, 0, {0, 0, 1260}, "1:1+0", "C4", "1260 (Dotted Thirty-second Note)"},
        {0, 1, 32, 0, {0, 0, 945}, "1:1+0", "C4", "945 (Dotted Sixty-fourth Note)"},
        {0, 1, 32, 0, {0, 0, 630}, "1:1+0", "C4", "630 (Sixty-fourth Note)"},
        {2, 2, 4, 0, {0, 2520 * 4 + 5, 315}, "2:1+5", "C4", "315 (Sixty-fourth Note)"},
        {6, 3, 2, 0, {0, 3 * 2520, 630}, "2:1+0", "C4", "630 (Eighth Note)"},
        {7, 3, 4, 0, {0, 2520 + 1, 2520}, "2:1+1", "C4", "2520 (Dotted Half Note)"},
    };
    for (const Case& k : cases) {
        StreamFixture f;
        f.beat = k.beat;
        f.numerator = k.numerator;
        f.denominator = k.denominator;
        f.key_signature = k.key;
        f.staves = {{'t', "Solo", 0, {k.note}}};
        const Shown s = show(f.bytes());
        const std::vector<NoteLine> notes = note_lines(s.out);
        // The table has no names for its rows, so position and pitch identify the failing one.
        SCOPED_TRACE(k.position + std::string(" ") + k.pitch);
        ASSERT_EQ(notes.size(), 1u) << s.out;
        EXPECT_EQ(notes[0].position, k.position);
        EXPECT_EQ(notes[0].pitch, k.pitch);
        EXPECT_EQ(notes[0].length, k.length);
    }
}

TEST_F(Show, EveryNoteOfEveryStaffInFileOrder) {
    const Shown s = show(two_staves().bytes());
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.err, "");
    const std::vector<NoteLine> notes = note_lines(s.out);
    ASSERT_EQ(notes.size(), 5u);
    const char* const pitches[] = {"E4", "G4", "C2", "E2", "G2"};
    // The starts 0, 2520, 0, 5040 and 7560 divided by 2520 give beats 1, 2, 1, 3 and 4. The second
    // staff begins at beat 1 again, so the list goes staff by staff and is not sorted by time.
    const char* const positions[] = {"1:1+0", "1:2+0", "1:1+0", "1:3+0", "1:4+0"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(notes[i].pitch, pitches[i]);
        EXPECT_EQ(notes[i].position, positions[i]);
    }
    EXPECT_LT(s.out.find("Staff 1, Flute, Treble: 2 notes"),
              s.out.find("Staff 2, Bass, Bass: 3 notes"));
}

TEST_F(Show, JsonHoldsTheSame) {
    StreamFixture f = two_staves();
    f.key_signature = -2;
    // The header stores the part as the character '1'. The JSON has it as the number 1 and also as
    // part of the name, "Flute 1".
    f.staves[0].part = '1';
    const nlohmann::json j = show_json(f.bytes());
    EXPECT_EQ(j["header"]["beat"]["name"], "Quarter Note");
    EXPECT_EQ(j["header"]["key_signature"]["value"], -2);
    EXPECT_EQ(j["header"]["key_signature"]["name"], "2 Flats");
    EXPECT_EQ(j["header"]["time_signature"]["numerator"], 4);
    EXPECT_EQ(j["header"]["time_signature"]["fits_beat"], true);
    // Four quarter beats of 2520 units.
    EXPECT_EQ(j["header"]["bar_units"], 10080);
    EXPECT_EQ(j["header"]["staff_count"], 2);
    ASSERT_EQ(j["staves"].size(), 2u);
    EXPECT_EQ(j["staves"][0]["name"], "Flute 1");
    EXPECT_EQ(j["staves"][0]["part"], 1);
    EXPECT_EQ(j["staves"][1]["clef"], "Bass");
    // The last bass note: it starts at 7560, three beats into the bar, so bar 1, beat 4 and no
    // units left over.
    const nlohmann::json& note = j["staves"][1]["notes"][2];
    EXPECT_EQ(note["pitch"], -17);
    EXPECT_EQ(note["name"], "G2");
    EXPECT_EQ(note["start"], 7560);
    EXPECT_EQ(note["bar"], 1);
    EXPECT_EQ(note["beat"], 4);
    EXPECT_EQ(note["units"], 0);
    EXPECT_EQ(note["duration"], 2520);
    EXPECT_EQ(note["value"], "Quarter Note");
    EXPECT_EQ(j["staves"][0]["notes"][1]["name"], "G4");
    EXPECT_TRUE(j["problems"].empty());
}

// Staves beyond the page's maximum are not counted in the header but have their lists.
TEST_F(Show, StavesBeyondTheCountedOnesAreShown) {
    StreamFixture f;
    for (int i = 0; i < 12; ++i) {
        std::string name = "T";
        name += std::to_string(i + 1);
        // A single note in each staff also checks the singular, "1 note".
        f.staves.push_back({'t', name, 0, {{0, 0, 1}}});
    }
    // Set below the number of lists written, where the fixture would otherwise store 12. The two
    // further staves are no damage, so the status stays 0.
    f.staff_count = 10;
    f.staves_per_page = 10;
    const Shown s = show(f.bytes());
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(header_value(s.out, "Staves:"), "10 (and 2 beyond the page)");
    EXPECT_NE(s.out.find("Staff 12, T12, Treble: 1 note"), std::string::npos);
    EXPECT_EQ(note_lines(s.out).size(), 12u);
}

TEST_F(Show, DamagedFilesShownAsFarAsTheyGo) {
    const Bytes good = two_staves().bytes();  // lists: 2 notes, 3 notes
    // The last list ends with three notes of ten bytes and a ten-byte mark. Cutting 10 bytes takes
    // the mark alone; cutting 15 takes half of the third note too and leaves "2 notes and 5 more
    // bytes".
    auto cut = [&good](std::ptrdiff_t length) {
        return Bytes(good.begin(), good.begin() + length);
    };
    // Adds bytes behind the last end mark. 25 bytes would hold two notes and a half, but with no
    // mark after them they count as trailing bytes and not as a list.
    auto extended = [&good](Bytes tail) {
        Bytes b = good;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // Each caller passes a lambda of its own type, hence the auto parameter.
    auto with = [](auto change) {
        StreamFixture f = two_staves();
        change(f);
        return f.bytes();
    };
    struct Case {
        const char* what;
        Bytes bytes;
        const char* problem;
        // Also fixes how much is still shown: a bad header value costs no notes, and a file cut
        // inside the header shows no staff.
        std::vector<size_t> notes;  // of each staff shown
    };
    const Case cases[] = {
        {"empty file", {}, "the header ends after 0 of its 254 bytes", {}},
        {"short header", cut(100), "the header ends after 100 of its 254 bytes", {}},
        {"no end mark",
         cut(std::ssize(good) - 10),
         "the note list of staff 2 has no end mark: the file ends after 3 notes",
         {2, 3}},
        {"cut in a note",
         cut(std::ssize(good) - 15),
         "the note list of staff 2 has no end mark: the file ends after 2 notes and 5 more bytes",
         {2, 2}},
        {"trailing bytes",
         extended({1, 2, 3}),
         "3 trailing bytes after the last note list",
         {2, 3}},
        {"trailing note",
         extended(Bytes(25, 7)),
         "25 trailing bytes after the last note list",
         {2, 3}},
        {"more lists",
         with([](StreamFixture& f) { f.staff_count = 1; }),
         "the file holds 2 note lists for 1 staff",
         {2, 3}},
        {"fewer lists",
         with([](StreamFixture& f) { f.staff_count = 3; }),
         "the file holds 2 of the 3 note lists",
         {2, 3}},
        {"lists past the slots with a slot unused",
         [] {
             StreamFixture f;
             // The lists are empty, so each is just an end mark. The fixture fills 24 header
             // slots, and clearing the clef of the thirteenth leaves 12 used slots before it, the
             // number in the message.
             for (int i = 0; i < 26; ++i) f.staves.push_back({'t', "T", 0, {}});
             f.staves[12].clef = 0;
             f.staff_count = 10;
             return f.bytes();
         }(),
         "the file holds 26 note lists for 12 staves", std::vector<size_t>(26, 0)},
        {"unknown clef",
         with([](StreamFixture& f) { f.staves[1].clef = 'x'; }),
         "staff 2 has no clef (byte 120)",
         {2, 3}},
        {"beat", with([](StreamFixture& f) { f.beat = 9; }), "beat code 9 is not 0 to 7", {2, 3}},
        {"key",
         with([](StreamFixture& f) { f.key_signature = 7; }),
         "key signature 7 is not -5 to 5",
         {2, 3}},
        {"denominator",
         with([](StreamFixture& f) { f.denominator = 3; }),
         "time signature denominator 3 is not 1, 2, 4, 8, 16 or 32",
         {2, 3}},
        {"staves per page",
         with([](StreamFixture& f) { f.staves_per_page = 20; }),
         "staves per page 20 is not 6 to 16",
         {2, 3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Shown s = show(k.bytes);
        EXPECT_EQ(s.status, 1);
        // Searches for the line and does not compare all of the error text, since one kind of
        // damage may give rise to further messages.
        EXPECT_NE(s.err.find("vamtool: " + s.path + ": damaged stream file: " + k.problem + "\n"),
                  std::string::npos)
            << s.err;
        // The same bytes once more as JSON: the notes that could be read are there, and the damage
        // is listed under problems.
        const nlohmann::json j = show_json(k.bytes);
        ASSERT_EQ(j["staves"].size(), k.notes.size());
        for (size_t i = 0; i < k.notes.size(); ++i)
            EXPECT_EQ(j["staves"][i]["notes"].size(), k.notes[i]) << i;
        EXPECT_FALSE(j["problems"].empty());
    }
}

// A file whose header values mostly lie outside the settings' tables is some other file:
// one line, nothing shown.
TEST_F(Show, OtherFilesAreNoStreamFiles) {
    // Longer than the 254-byte header, so it is the values that give the file away and not its
    // length.
    Bytes text(300, 'a');
    Bytes rmid = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D'};
    rmid.resize(300, 0x40);
    // The start of a MIDI file. The table also uses these 14 bytes alone, where the kind of file
    // has to be named and not the short header.
    Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    midi.resize(400, 0x90);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"MIDI file", midi, "not a stream file (it is a Standard MIDI File)"},
        {"RMID file", rmid, "not a stream file (it is an RMID file)"},
        {"text", text, "not a stream file"},
        {"zeros", Bytes(254, 0), "not a stream file"},
        {"short MIDI file", Bytes(midi.begin(), midi.begin() + 14),
         "not a stream file (it is a Standard MIDI File)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both forms must leave standard output empty, so a script gets no half document from a
        // wrong file.
        for (bool json : {false, true}) {
            const Shown s = show(k.bytes, json);
            EXPECT_EQ(s.status, 1);
            EXPECT_EQ(s.out, "");
            EXPECT_EQ(s.err, "vamtool: " + s.path + ": " + k.message + "\n");
        }
    }
}

TEST_F(Show, ShortHeaderShowsTheFieldsItHolds) {
    const Bytes good = two_staves().bytes();
    // The header fields are two bytes each from offset 0, so nine bytes hold staff count, staves
    // per page, bars and beat in full and one byte of the key signature. A field cut in half
    // counts as absent.
    const Shown s = show(Bytes(good.begin(), good.begin() + 9));
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(header_value(s.out, "Maximum Staves per Page:"), "10");
    EXPECT_EQ(header_value(s.out, "Beat:"), "Quarter Note");
    EXPECT_EQ(header_value(s.out, "Key Signature:"), "");
    EXPECT_EQ(s.out.find("Staff  Name"), std::string::npos);
}

TEST_F(Show, UnknownValuesShownAsNumbers) {
    StreamFixture f = two_staves();
    // Stored as the bytes FF FF; reading them as a signed 16-bit value gives -1 again.
    f.beat = -1;
    f.key_signature = 9;
    const Shown s = show(f.bytes());
    EXPECT_EQ(header_value(s.out, "Beat:"), "-1 (unknown)");
    EXPECT_EQ(header_value(s.out, "Key Signature:"), "9 (unknown)");
    // Without a beat there are no bars: positions count beats from the start.
    EXPECT_EQ(note_lines(s.out)[1].position, "beat 2+0");
}

TEST_F(Show, MissingFileIsReported) {
    // Calls show_stream directly because the helper show would create the file first.
    std::ostringstream out, err;
    EXPECT_EQ(show_stream(dir.file("none.str"), false, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(),
              "vamtool: " + dir.file("none.str") + ": cannot read: No such file or directory\n");
}

}  // namespace
