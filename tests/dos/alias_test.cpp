// The numbered aliases of long host names: the rule that makes one, and the listing, opening
// and creating by them in a fresh directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos.h"
#include "dos_aliases.h"
#include "files.h"

namespace fs = std::filesystem;

namespace {

std::string alias(const std::string& shown, unsigned number) {
    char out[16];
    const size_t base = dos_layer::alias_name(shown.data(), shown.size(), number, out);
    if (base == 0) return "";
    EXPECT_LE(std::strlen(out), 15u) << shown;
    EXPECT_LE(base, 14u) << shown;
    EXPECT_TRUE(out[base] == '\0' || out[base] == '.') << shown;
    return out;
}

TEST(AliasRule, FirstCharactersTildeNumberAndExtensionWithinCellAndField) {
    const struct {
        const char* shown;  // as the programs see the host name, in CP437
        unsigned number;
        const char* alias;  // "" when no alias with that number fits
    } cases[] = {
        {"city_blues_redfarn.mid", 1, "city_blue~1.mid"},
        {"city_blues_redfarn.mid", 10, "city_blu~10.mid"},
        {"city_blues_redfarn.mid", 123, "city_bl~123.mid"},
        // No extension: the part before it may take the whole name field.
        {"a_song_without_extension", 1, "a_song_witho~1"},
        // A longer extension leaves fewer first characters; one too long for even one
        // is part of the name, and its dot is typed as "_".
        {"symphony_number_nine.midi", 1, "symphony~1.midi"},
        {"abcd.abcdefghijk", 1, "a~1.abcdefghijk"},
        {"abcd.abcdefghijk", 10, ""},
        {"abcd.abcdefghijkl", 1, "abcd_abcdefg~1"},
        {"notes.markdown_notes", 1, "notes_markdo~1"},
        // The dot of the base, a small square that stands for a character CP437 lacks, and
        // control glyphs cannot be typed back: "_".
        {"my.song.with.dots.mid", 1, "my_song_w~1.mid"},
        {"\xFE\xFE_tokyo_nights.mid", 1, "___tokyo_~1.mid"},
        {"\x0D\x01 starry night sky.mid", 2, "__ starry~2.mid"},
        // CP437 letters are one character each.
        {"\x9A"
         "berl\x84nge-St\x81"
         "ck.mid",
         1,
         "\x9A"
         "berl\x84nge~1.mid"},
        // Glyphs from CP437 200 up, which no key gives: ß, µ, Greek letters, box glyphs.
        {"Stra\xE1"
         "e_nach_S\x81"
         "den.mid",
         1, "Stra_e_na~1.mid"},
        {"\xE6-law_\xE0lpha_\xC9\xCD\xBBsongs.mid", 1, "_-law__lp~1.mid"},
        // A short name holding one keeps its whole base.
        {"Stra\xE1"
         "e.mid",
         1, "Stra_e~1.mid"},
        {"\xFE\xFE.mid", 12, "__~12.mid"},
        {"city_blues_redfarn.mid", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(alias(c.shown, c.number), c.alias) << c.shown;
}

class AliasTest : public testing::Test {
  protected:
    static void write_file(const std::string& name, const std::string& data) {
        ASSERT_TRUE(write_text(name, data)) << name;
    }
    // The names a search lists, in its order.
    static std::vector<std::string> listed(const char* pattern) {
        std::vector<std::string> names;
        DosSearchArea area;
        dos_set_search_area(&area);
        for (bool more = dos_find_first(pattern); more; more = dos_find_next())
            names.push_back(area.name);
        return names;
    }
    static std::string read_name(const char* name) {
        const int16_t handle = dos_open(name);
        if (handle < 0) return "(none)";
        std::string data(100, '\0');
        data.resize(dos_read(handle, data.data(), 100));
        dos_close(handle);
        return data;
    }
    static bool create_name(const char* name, const std::string& data) {
        const int16_t handle = dos_create(name);
        if (handle < 0) return false;
        const bool written =
            dos_write(handle, data.data(), static_cast<uint16_t>(data.size())) == data.size();
        return dos_close(handle) && written;
    }
    // The host names of the directory, in its order.
    static std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename());
        return names;
    }

    ScratchDir dir_{"dos_alias", ScratchDir::enter};
};

// Numbers count from 1 in the listing's order among the names sharing a beginning, and pass
// over every number whose alias, or its part before the extension, is a real name here.
TEST_F(AliasTest, NumbersFollowTheListingAndPassOverRealNames) {
    const std::map<std::string, std::string> long_names = {{"city_blues_redfarn.mid", "red"},
                                                           {"city_blues_bluefarm.mid", "blue"},
                                                           {"city_blues_greyfarm.mid", "grey"}};
    for (const auto& [name, content] : long_names) write_file(name, content);
    write_file("city_blue~1.str", "a real name");   // its base is taken
    write_file("city_blue~3.mid", "another real");  // and this name
    write_file("short.mid", "short");
    write_file("fifteen_chars.m", "fits");

    std::vector<std::string> expected;
    std::map<std::string, std::string> content_of_alias;
    const char* const numbers[] = {"city_blue~2.mid", "city_blue~4.mid", "city_blue~5.mid"};
    int next = 0;
    for (const auto& name : entries()) {
        if (long_names.count(name)) {
            expected.push_back(numbers[next]);
            content_of_alias[numbers[next++]] = long_names.at(name);
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mid") == 0) {
            expected.push_back(name);
        }
    }
    EXPECT_EQ(listed("*.MID"), expected);
    for (const auto& [name, content] : content_of_alias) {
        EXPECT_EQ(read_name(name.c_str()), content) << name;
    }
    EXPECT_EQ(read_name("city_blue~3.mid"), "another real");
    EXPECT_EQ(read_name("city_blue~1.str"), "a real name");
    EXPECT_EQ(read_name("city_blue~6.mid"), "(none)");
    // The aliases are those of the last listing.
    EXPECT_EQ(listed("*.m"), std::vector<std::string>{"fifteen_chars.m"});
    EXPECT_EQ(read_name("city_blue~2.mid"), "(none)");
}

// An alias stands for its long name's base, with whatever extension is typed, in any case;
// only in the current folder.
TEST_F(AliasTest, AnAliasOpensAndCreatesUnderTheLongBase) {
    write_file("city_blues_redfarn.mid", "song");
    write_file("Überlänge-Stück für Klavier.mid", "utf-8 song");
    write_file("Überlänge-Stück für Klavier.STR", "old stream");
    write_file("readme_for_the_songs", "no extension");
    fs::create_directory("sub");
    ASSERT_EQ(listed("*.mid").size(), 2u);

    const struct {
        const char* typed;
        const char* content;
    } opens[] = {
        {"city_blue~1.mid", "song"},
        {"CITY_BLUE~1.MID", "song"},
        {"\x9A"
         "berl\x84nge~1.mid",
         "utf-8 song"},
        {"\x81"
         "BERL\x84NGE~1.str",
         "old stream"},  // ü folds to Ü; the extension as the host has it
        {"city_blue~1.str", "(none)"},
        {"city_blue~1", "(none)"},
        {"sub\\city_blue~1.mid", "(none)"},
        {"readme_for_t~1", "(none)"},  // listed only under "*.*"
    };
    for (const auto& c : opens) EXPECT_EQ(read_name(c.typed), c.content) << c.typed;

    // Creating by the alias writes the long base's file; one matching it without regard to
    // case is replaced, not doubled.
    ASSERT_TRUE(create_name("city_blue~1.str", "new stream"));
    EXPECT_EQ(read_text("city_blues_redfarn.str"), "new stream");
    ASSERT_TRUE(
        create_name("\x9A"
                    "berl\x84nge~1.str",
                    "replaced"));
    EXPECT_EQ(read_text("Überlänge-Stück für Klavier.STR"), "replaced");
    EXPECT_FALSE(fs::exists("Überlänge-Stück für Klavier.str"));
    // A number that no listed name has is a short name of its own.
    ASSERT_TRUE(create_name("city_blue~7.str", "short"));
    EXPECT_EQ(read_text("city_blue~7.str"), "short");
    for (const auto& name : entries()) EXPECT_NE(name, "city_blue~1.str");

    ASSERT_EQ(listed("*.*").size(), 6u);
    EXPECT_EQ(read_name("readme_for_t~1"), "no extension");
}

// A name holding a glyph that no key gives is listed under an alias, long or short, and the
// alias opens it and names its stream file; a short name that can be typed is listed as it
// is.
TEST_F(AliasTest, ANameWithAGlyphThatCannotBeTypedIsReachedByItsAlias) {
    write_file("Straße_nach_Süden.mid", "long");
    write_file("Straße.mid", "short");
    write_file("東京.mid", "tokyo");
    write_file("Süden.mid", "typable");
    std::map<std::string, std::string> content;
    for (const std::string& name : listed("*.mid")) content[name] = read_name(name.c_str());
    const std::map<std::string, std::string> expected = {{"Stra_e_na~1.mid", "long"},
                                                         {"Stra_e~1.mid", "short"},
                                                         {"__~1.mid", "tokyo"},
                                                         {"S\x81"
                                                          "den.mid",
                                                          "typable"}};
    EXPECT_EQ(content, expected);
    ASSERT_TRUE(create_name("Stra_e~1.str", "stream"));
    EXPECT_EQ(read_text("Straße.str"), "stream");
    ASSERT_TRUE(create_name("__~1.str", "tokyo stream"));
    EXPECT_EQ(read_text("東京.str"), "tokyo stream");
}

// A stream name finds an existing file without regard to case only among one song's files:
// beside two songs whose names differ only in case, each writes and reads its own stream
// file, never the other's.
TEST_F(AliasTest, AStreamNameNeverFindsAnotherSongsFile) {
    write_file("Long_Song_Name_X.mid", "upper song");
    write_file("long_song_name_x.mid", "lower song");
    write_file("long_song_name_x.str", "lower stream");
    write_file("Song.mid", "upper short");
    write_file("song.mid", "lower short");
    write_file("song.str", "lower short stream");
    write_file("DEMO.SNG", "demo");
    write_file("DEMO.str", "demo stream");
    const std::vector<std::string> names = listed("*.mid");
    ASSERT_EQ(names.size(), 4u);
    // The alias of each long name, as the list shows it.
    std::string upper, lower;
    for (const std::string& name : names) {
        if (name.find('~') == std::string::npos) continue;
        (read_name(name.c_str()) == "upper song" ? upper : lower) = name;
    }
    ASSERT_FALSE(upper.empty());
    ASSERT_FALSE(lower.empty());
    ASSERT_EQ(read_name(lower.c_str()), "lower song");
    const std::string upper_stream = upper.substr(0, upper.find('.')) + ".str";
    const std::string lower_stream = lower.substr(0, lower.find('.')) + ".str";

    // Nothing to take the settings from for the songs without a stream file of their own.
    for (const std::string& name : {upper_stream, std::string("Song.str")}) {
        EXPECT_LT(dos_open_written(name.c_str()), 0) << name;
    }
    const int16_t own = dos_open_written(lower_stream.c_str());
    ASSERT_GE(own, 0);
    char head[32] = {};
    dos_read(own, head, sizeof head - 1);
    dos_close(own);
    EXPECT_STREQ(head, "lower stream");

    ASSERT_TRUE(create_name(upper_stream.c_str(), "upper stream"));
    ASSERT_TRUE(create_name("Song.str", "upper short stream"));
    EXPECT_EQ(read_text("Long_Song_Name_X.str"), "upper stream");
    EXPECT_EQ(read_text("long_song_name_x.str"), "lower stream");
    EXPECT_EQ(read_text("Song.str"), "upper short stream");
    EXPECT_EQ(read_text("song.str"), "lower short stream");
    // One song's files: the name typed in another case is that song's stream file, as on
    // the PC.
    const int16_t demo = dos_open_written("demo.str");
    EXPECT_GE(demo, 0);
    dos_close(demo);
    ASSERT_TRUE(create_name("demo.str", "new demo stream"));
    EXPECT_EQ(read_text("DEMO.str"), "new demo stream");
    EXPECT_FALSE(fs::exists("demo.str"));
}

// Without a listing of the folder, a typed alias names what a listing of every file gives.
TEST_F(AliasTest, WithoutAListingTheFolderIsListedWhole) {
    ASSERT_TRUE(listed("*.mid").empty());  // a listing of another folder
    fs::create_directory("fresh");
    ASSERT_EQ(chdir("fresh"), 0);
    write_file("a_long_song_name.mid", "song");
    write_file("a_long_song_name_too.sng", "other");
    const bool song_first = entries()[0] == "a_long_song_name.mid";
    EXPECT_EQ(read_name(song_first ? "a_long_so~1.mid" : "a_long_so~2.mid"), "song");
    EXPECT_EQ(read_name(song_first ? "a_long_so~2.sng" : "a_long_so~1.sng"), "other");
    EXPECT_EQ(read_name(song_first ? "a_long_so~1.sng" : "a_long_so~2.sng"), "(none)");
    ASSERT_EQ(chdir(".."), 0);
}

}  // namespace
