// Instrument names, unique part names and text as UTF-8.
#include "identity.h"

#include <map>

namespace {

// Indexed by the program number counted from 0, so entry 40 is "Violin". The order is the lookup
// itself: a name left out would shift those after it and leave a null pointer in the last place.
const char* const gm_names[128] = {
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavinet",
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar Harmonics",
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    "String Ensemble 1",
    "String Ensemble 2",
    "Synth Strings 1",
    "Synth Strings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Synth Brass 1",
    "Synth Brass 2",
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Blown Bottle",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope)",
    "Lead 4 (chiff)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass + lead)",
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    "FX 1 (rain)",
    "FX 2 (soundtrack)",
    "FX 3 (crystal)",
    "FX 4 (atmosphere)",
    "FX 5 (brightness)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bagpipe",
    "Fiddle",
    "Shanai",
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

// The length of the UTF-8 sequence at `s[i]`, or 0 when there is none.
size_t utf8_length(std::string_view s, size_t i) {
    // Plain char may be signed; without the cast a byte from 0x80 up could turn negative and pass
    // as ASCII.
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80             ? 1
               : (b & 0xE0) == 0xC0 ? 2
               : (b & 0xF0) == 0xE0 ? 3
               : (b & 0xF8) == 0xF0 ? 4
                                    : 0;
    // The length is checked against the end of the text before the loop below reads the following
    // bytes. 0xC0 and 0xC1 could only begin a two-byte form of an ASCII character, which UTF-8
    // forbids.
    if (n == 0 || i + n > s.size() || (n == 2 && b < 0xC2)) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

// The view points into a string literal, so it stays valid however long the caller keeps it.
std::string_view gm_instrument_name(int program) {
    return program >= 0 && program < 128 ? gm_names[program] : std::string_view();
}

// The first pass settles one encoding for the whole text, the second writes it out. A single bad
// sequence makes all of it Latin-1: in 43 61 66 E9 the last byte asks for three bytes where one is
// left, so the text is read as Latin-1 and E9 comes out as C3 A9.
std::string text_as_utf8(std::string_view bytes) {
    bool utf8 = true;
    // A length of 0 leaves i where it is, but it also clears the flag, which ends the loop.
    for (size_t i = 0; i < bytes.size() && utf8;) {
        const size_t n = utf8_length(bytes, i);
        utf8 = n > 0;
        i += n;
    }
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (utf8) {
            // Not 0 here: the first pass stepped through the same positions and found a sequence
            // at each, so the loop moves on.
            const size_t n = utf8_length(bytes, i);
            if (n > 1 || b >= 0x20)
                out.append(bytes.substr(i, n));
            else if (b == '\t')
                out += ' ';
            i += n;
            continue;
        }
        // Latin-1 codes are Unicode code points, and from 0xA0 up they take two bytes in UTF-8:
        // the top two bits give a lead byte of C2 or C3, the low six the second byte. 0x80 to 0x9F
        // are control codes and match no branch.
        if (b >= 0xA0) {
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else if (b == '\t') {
            out += ' ';
        }
        ++i;
    }
    // Tabs have become blanks by now, so they are trimmed too. Text with nothing but blanks must
    // leave here, as substr throws when given npos as its start.
    const size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// Counting comes first, so that the first part of a shared name is numbered as well: Flute, Oboe,
// Flute become Flute 1, Oboe, Flute 2.
void number_same_names(std::vector<ScorePart>& parts) {
    std::map<std::string, int> count, seen;
    for (const ScorePart& p : parts) ++count[p.name];
    for (ScorePart& p : parts)
        if (count[p.name] > 1) {
            // Taken before the name changes, since both maps are keyed by the name without its
            // number.
            const int n = ++seen[p.name];
            p.name += " " + std::to_string(n);
        }
}
