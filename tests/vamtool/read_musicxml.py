#!/usr/bin/env python3
"""An independent reading of vamtool's MusicXML, apart from the exporter's code.

  read_musicxml.py check STREAM.str SCORE.musicxml [--grid auto|N]
      Every bar's voices add up to the bar, every type agrees with its duration, every
      tie stop meets a start, the notes equal the stream file's notes after the grid and
      the merging (written longer by what the engraving gives them, or shorter where a
      held note freed a voice, counted as moved), every accidental the key and the bar
      need is written, and key, time, clefs, staves and breaks are the header's. The lists
      past the header's 24 staff slots have no stored name or clef: each is a part of its
      own, "Staff N" in the treble clef. Prints one
      JSON line of figures (notes, moved, merged, voices at most).
  read_musicxml.py score SCORE.musicxml
      The checks of the score alone (bars, types, ties); one JSON line: notes and the
      voices of a staff at most.
  read_musicxml.py facts SCORE.musicxml
      The checks of the score alone, then one JSON line of what it says: title, rights,
      creator, and per part its name, instrument, program, notes (start, pitch, length in
      quarters as fractions, staff), bars (number, implicit, start, length, time and key
      where written), lyrics, tuplet brackets, grace notes and directions.
  read_musicxml.py same FIRST.musicxml SECOND.musicxml
      The same notes (start, pitch, tied length, staff) per part, key, time and clefs:
      for MuseScore's re-export of a score.
  read_musicxml.py notes SCORE.musicxml
      The checks of the score alone; one JSON line: each part's notes as [start, MIDI
      note, length] in quarter notes ("3/2"), the written value of every note that sounds
      in document order ("quarter", "eighth." with a dot each), and the tempo: the
      metronome's beat unit (with its dots), its per-minute text and <sound tempo>.
  read_musicxml.py same-notes FIRST.musicxml SECOND.musicxml
      The same notes, time and staves: an input's score beside its stream file's, whose
      key and clefs the input's route may choose from the notes.
Exit status 0 when everything holds, 1 with a line for each fault.
"""
import bisect
import json
import os
import struct
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "score"))
import score_counts  # noqa: E402

BEAT_32NDS = [2, 3, 4, 6, 8, 12, 16, 24]
VALUES = {"whole": 4, "half": 2, "quarter": 1, "eighth": Fraction(1, 2), "16th": Fraction(1, 4),
          "32nd": Fraction(1, 8), "64th": Fraction(1, 16), "128th": Fraction(1, 32),
          "breve": 8}
STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
CLEFS = {ord("t"): ("G", "2"), ord("b"): ("F", "4"), ord("a"): ("C", "3"),
         ord("d"): ("percussion", None)}


def read_stream(path):
    data = open(path, "rb").read()
    head = struct.unpack_from("<7h", data, 0)
    header = dict(zip(["count", "staves", "bars", "beat", "key", "num", "den"], head))
    header["clefs"] = list(data[14:38])
    header["names"] = [data[38 + 8 * i:46 + 8 * i] for i in range(24)]
    lists, at, notes = [], 254, []
    while at + 10 <= len(data):
        rec = data[at:at + 10]
        at += 10
        if rec == b"\xff" * 10:
            lists.append(notes)
            notes = []
            continue
        notes.append(struct.unpack("<hii", rec))
    return header, lists


def staff_groups(header, count):
    """Parts as lists of stream staves: a split track's two staves together."""
    groups, i = [], 0
    while i < count:
        a = header["names"][i] if i < 24 else b""
        b = header["names"][i + 1] if i + 1 < 24 else b""
        if (i + 1 < count and a[7:8] == b"1" and b[7:8] == b"2" and a[:7] == b[:7]
                and header["clefs"][i] != ord("d") and header["clefs"][i + 1] != ord("d")):
            groups.append([i, i + 1])
            i += 2
        else:
            groups.append([i])
            i += 1
    return groups


def grid_step(header, all_notes, grid):
    """The plain grid: the one asked for, else the coarsest of a sixteenth (a sixth of a
    dotted beat), a 32nd and a 64th, none finer than a 128th, that every start lies on (or
    a unit before), else the sixteenth with rounding."""
    beat32 = BEAT_32NDS[header["beat"]]
    dotted = beat32 % 3 == 0
    beat = Fraction(beat32, 8)
    if grid != "auto":
        return Fraction(4, int(grid)), True
    unit = Fraction(beat32, 8 * 2520)
    coarse = beat / (6 if dotted else 4)
    for step in (coarse, coarse / 2, coarse / 4):
        if step < Fraction(1, 32):
            continue  # finer than a 128th
        if all(on_line(s * unit, step, unit) for s, _ in all_notes):
            return step, False
    return coarse, True


def on_line(x, step, unit):
    d = x % step
    return d == 0 or step - d <= unit


def round_half_up(x, step):
    q = x / step
    n = (q + Fraction(1, 2)).__floor__()
    return n * step


def gridded(notes, unit, step, rounding, figures):
    """Starts to the nearest line; ends a unit or less before a line to it, others to the
    nearest; a change of a unit or less is no move."""
    out = []
    for pitch, start, dur in notes:
        s, e = start * unit, (start + dur) * unit
        s2 = round_half_up(s, step)
        d = e % step
        e2 = e + (step - d) if d != 0 and step - d <= unit else round_half_up(e, step)
        if e2 <= s2:
            e2 = s2 + step
        snapped = d != 0 and step - d <= unit
        moved = abs(s2 - s) > unit or (not snapped and abs(e2 - e) > unit)
        out.append([s2, e2, pitch + 60, moved])
    by_pitch = {}
    for n in out:
        by_pitch.setdefault(n[2], []).append(n)
    kept = []
    for pitch, ns in by_pitch.items():
        ns.sort(key=lambda n: n[0])
        result = []
        for n in ns:
            if result and result[-1][0] == n[0]:
                # One of them stays, the longer.
                if n[1] > result[-1][1]:
                    result[-1] = n
                figures["merged"] += 1
                continue
            if result and result[-1][1] > n[0]:
                result[-1][1] = n[0]
                result[-1][3] = True
            result.append(n)
        kept += result
    figures["moved"] += sum(1 for n in kept if n[3])
    return sorted((n[0], n[2], n[1] - n[0], n[3]) for n in kept)


class Score:
    """What a MusicXML file says, read with ElementTree."""

    def __init__(self, path, strict=True):
        # Not strict: a notation program's own export, read for its notes only.
        self.strict = strict
        self.faults = []
        root = ET.parse(path).getroot()
        self.drum_keys = {}
        self.names = {}
        self.title = root.findtext("work/work-title")
        self.rights = root.findtext("identification/rights")
        self.creator = root.findtext("identification/creator")
        self.instruments = {}
        for sp in root.iter("score-part"):
            self.names[sp.get("id")] = sp.findtext("part-name")
            self.instruments[sp.get("id")] = {
                "instrument": sp.findtext("score-instrument/instrument-name"),
                "program": int(sp.findtext("midi-instrument/midi-program") or 0),
                "channel": int(sp.findtext("midi-instrument/midi-channel") or 0)}
            for mi in sp.iter("midi-instrument"):
                u = mi.find("midi-unpitched")
                if u is not None:
                    self.drum_keys[mi.get("id")] = int(u.text) - 1
        self.parts = []
        for part in root.findall("part"):
            self.parts.append(self.read_part(part))

    def fault(self, text):
        self.faults.append(text)

    def read_part(self, part):
        pid = part.get("id")
        info = {"name": self.names.get(pid), **self.instruments.get(pid, {}), "notes": [], "key": None, "time": None, "clefs": {}, "staves": 1,
                "breaks": [], "measures": 0, "voices": {}, "bars": [], "lyrics": [], "tuplets": 0,
                "grace": [], "directions": []}
        open_tuplets = {}
        divisions = None
        bar_start = Fraction(0)
        open_ties = {}
        bar = None
        measures = part.findall("measure")
        for index, m in enumerate(measures):
            info["measures"] += 1
            number = info["measures"]
            pos = bar_start
            voice_end = {}
            implicit = m.get("implicit") == "yes"
            # A bar may be short where the next one changes the time signature.
            nxt = measures[index + 1] if index + 1 < len(measures) else None
            time_follows = nxt is not None and nxt.find("attributes/time") is not None
            shown = {"number": m.get("number"), "implicit": implicit}
            for el in m:
                if el.tag == "print":
                    if el.get("new-page") == "yes":
                        info["breaks"].append((number, "page"))
                    elif el.get("new-system") == "yes":
                        info["breaks"].append((number, "system"))
                elif el.tag == "attributes":
                    if el.find("divisions") is not None:
                        divisions = int(el.find("divisions").text)
                    k = el.find("key/fifths")
                    if k is not None and info["key"] is None:
                        info["key"] = int(k.text)
                    if k is not None:
                        shown["key"] = [int(k.text), el.findtext("key/mode", "major")]
                    t = el.find("time")
                    if t is not None and info["time"] is None:
                        info["time"] = (int(t.find("beats").text), int(t.find("beat-type").text))
                    if t is not None:
                        shown["time"] = [int(t.find("beats").text), int(t.find("beat-type").text)]
                        bar = Fraction(4 * shown["time"][0], shown["time"][1])
                    s = el.find("staves")
                    if s is not None:
                        info["staves"] = int(s.text)
                    for c in el.findall("clef"):
                        sign = c.find("sign").text
                        line = c.find("line")
                        if sign in ("percussion",):
                            line = None
                        info["clefs"].setdefault(c.get("number", "1"),
                                                 (sign, line.text if line is not None else None))
                elif el.tag == "direction":
                    sound = el.find("sound")
                    metro = el.find("direction-type/metronome")
                    info["directions"].append({
                        "at": str(pos),
                        "tempo": float(sound.get("tempo")) if sound is not None and sound.get("tempo") else None,
                        "metronome": [metro.findtext("beat-unit"), metro.find("beat-unit-dot") is not None,
                                      metro.findtext("per-minute")] if metro is not None else None,
                        "words": [w.text for w in el.iter("words") if w.text],
                        "rehearsal": [r.text for r in el.iter("rehearsal")]})
                elif el.tag in ("backup", "forward"):
                    d = Fraction(int(el.find("duration").text), divisions)
                    if el.tag == "backup":
                        pos -= d
                    else:
                        v = (el.findtext("staff", "1"), el.findtext("voice", "1"))
                        pos += d
                        voice_end[v] = pos
                elif el.tag == "note":
                    if el.find("grace") is not None:
                        if el.find("pitch") is not None:
                            p = el.find("pitch")
                            info["grace"].append([str(pos), STEPS[p.findtext("step")] + int(float(p.findtext("alter", "0")))
                                                  + 12 * (int(p.findtext("octave")) + 1),
                                                  el.findtext("staff", "1")])
                        continue
                    d = Fraction(int(el.find("duration").text), divisions)
                    chord = el.find("chord") is not None
                    start = pos - d if chord else pos
                    staff = el.findtext("staff", "1")
                    voice = el.findtext("voice", "1")
                    info["voices"].setdefault(staff, set()).add(voice)
                    rest = el.find("rest")
                    typ = el.findtext("type")
                    # A whole-bar rest may go without a type (measure="yes" or not).
                    if rest is not None and typ is None:
                        if d != bar and not ((implicit or time_follows) and d < bar):
                            self.fault(f"{pid} bar {number}: a bar rest of {d} in a bar of {bar}")
                    elif typ is None:
                        self.fault(f"{pid} bar {number}: a note without a type")
                    else:
                        value = VALUES[typ]
                        dots = len(el.findall("dot"))
                        written = value * (2 - Fraction(1, 2 ** dots))
                        tm = el.find("time-modification")
                        if tm is not None:
                            written = written * int(tm.findtext("normal-notes")) / int(
                                tm.findtext("actual-notes"))
                        if written != d:
                            self.fault(f"{pid} bar {number}: a {typ} with {dots} dots lasts {d}")
                        # Brackets open and close in their voice, around notes of the
                        # time modification.
                        v = (el.findtext("staff", "1"), el.findtext("voice", "1"))
                        for tu in el.findall("notations/tuplet"):
                            if tu.get("type") == "start":
                                if open_tuplets.get(v):
                                    self.fault(f"{pid} bar {number}: a tuplet starts in one")
                                open_tuplets[v] = True
                                info["tuplets"] += 1
                            elif tu.get("type") == "stop":
                                if not open_tuplets.get(v):
                                    self.fault(f"{pid} bar {number}: a tuplet stop without start")
                                open_tuplets[v] = False
                        if open_tuplets.get(v) and tm is None:
                            self.fault(f"{pid} bar {number}: a note in a bracket without time-modification")
                    if not chord:
                        pos += d
                        voice_end[(staff, voice)] = pos
                    if rest is not None:
                        continue
                    for ly in el.findall("lyric"):
                        info["lyrics"].append([str(start), ly.findtext("syllabic"), ly.findtext("text")])
                    if el.find("pitch") is not None:
                        p = el.find("pitch")
                        info.setdefault("alters", set()).add(int(float(p.findtext("alter", "0"))))
                        pitch = (STEPS[p.findtext("step")] + int(float(p.findtext("alter", "0")))
                                 + 12 * (int(p.findtext("octave")) + 1))
                    else:
                        inst = el.find("instrument")
                        pitch = self.drum_keys.get(inst.get("id") if inst is not None else None,
                                                   -1)
                    ties = {t.get("type") for t in el.findall("tie")}
                    tied = {t.get("type") for t in el.findall("notations/tied")}
                    if ties != tied:
                        self.fault(f"{pid} bar {number}: <tie> {ties} but <tied> {tied}")
                    key = (staff, voice, pitch)
                    if "stop" in ties:
                        if key not in open_ties or open_ties[key][1] != start:
                            self.fault(f"{pid} bar {number}: a tie stop at {start} meets no start")
                            open_ties.pop(key, None)
                            note = [start, pitch, d, staff]
                        else:
                            note = open_ties.pop(key)[0]
                            note[2] += d
                    else:
                        note = [start, pitch, d, staff]
                    if "start" in ties:
                        open_ties[key] = (note, start + d)
                    else:
                        info["notes"].append(tuple(note))
            if bar is not None:
                # A pickup, or a bar that a change of time signature ends, may be short: all
                # its voices alike.
                length = bar
                if (implicit or time_follows) and voice_end:
                    length = max(voice_end.values()) - bar_start
                for (staff, voice), end in voice_end.items():
                    if end - bar_start > bar:
                        self.fault(f"{pid} bar {number}: voice {voice} runs to {end - bar_start}"
                                   f" in a bar of {bar}")
                    if self.strict and end - bar_start != length:
                        self.fault(f"{pid} bar {number}: voice {voice} adds up to "
                                   f"{end - bar_start}, not {length}")
                shown["start"] = str(bar_start)
                shown["length"] = str(length)
                info["bars"].append(shown)
                bar_start += length
        for key, (note, _) in open_ties.items():
            self.fault(f"{pid}: a tie start of {note} meets no stop")
        for v, is_open in open_tuplets.items():
            if is_open:
                self.fault(f"{pid}: a tuplet of voice {v} is not closed")
        info["notes"].sort()
        return info


def near_notes(raw, got, reach, what):
    """Every written note within `reach` of a note of the file of its pitch and staff, no
    more of them than the file has."""
    by = {}
    for start, pitch, staff in raw:
        by.setdefault((pitch, staff), []).append(start)
    faults = []
    for key, starts in by.items():
        starts.sort()
    written = {}
    for n in got:
        written.setdefault((n[1], n[3]), []).append(n[0])
    for key, starts in written.items():
        file_starts = by.get(key, [])
        if len(starts) > len(file_starts):
            faults.append(f"{what}: {len(starts)} notes of {key}, the file {len(file_starts)}")
            continue
        far = [s for s in starts if not file_starts or
               min(abs(s - f) for f in file_starts[max(0, bisect.bisect_left(file_starts, s - reach) - 1):
                                                     bisect.bisect_right(file_starts, s + reach) + 1]) > reach]
        if far:
            faults.append(f"{what}: notes of {key} at {far[:3]} far from the file's")
    return faults


def check(stream_path, score_path, grid):
    header, lists = read_stream(stream_path)
    score = Score(score_path)
    faults = score.faults
    # Every list, also those past the 24 slots of the staff list.
    count = len(lists)
    groups = staff_groups(header, count)
    if len(groups) != len(score.parts):
        faults.append(f"{len(score.parts)} parts for {len(groups)} tracks")
    beat32 = BEAT_32NDS[header["beat"]]
    unit = Fraction(beat32, 8 * 2520)
    bar = Fraction(4 * header["num"], header["den"])
    # Notes outside the MIDI range of notes and times, below C0 on a pitched staff (a
    # score's octaves are 0 to 9), or past bar 10000, are left out.
    def lowest(slot):
        return 0 if slot < 24 and header["clefs"][slot] == ord("d") else 12
    valid = [[n for n in lst if lowest(slot) <= n[0] + 60 <= 127 and n[1] >= 0 and n[2] >= 0
              and n[1] + n[2] <= 0x0FFFFFFF and (n[1] + n[2]) * unit <= 10000 * bar]
             for slot, lst in enumerate(lists)]
    step, rounding = grid_step(header, [(n[1], n[2]) for lst in valid for n in lst], grid)
    figures = {"notes": 0, "moved": 0, "merged": 0, "voices": 0, "bars": 0}
    bar = Fraction(4 * header["num"], header["den"])
    last = Fraction(0)
    for group, part in zip(groups, score.parts):
        expected = []
        for number, slot in enumerate(group, 1):
            for s, p, d, moved in gridded(valid[slot], unit, step, rounding, figures):
                expected.append((s, p, d, str(number) if len(group) > 1 else "1", moved))
                last = max(last, s + d)
        expected.sort()
        got = [n if len(group) > 1 else (n[0], n[1], n[2], "1") for n in part["notes"]]
        tolerant = part["tuplets"] > 0 or part["grace"]
        if got != expected and tolerant:
            # Beats in triplets, grace notes: each note near a note of the file, the
            # figures the score's.
            raw = [((n[1] * unit), n[0] + 60, str(number) if len(group) > 1 else "1")
                   for number, slot in enumerate(group, 1) for n in valid[slot]]
            graces = [(Fraction(g[0]), g[1], Fraction(0), g[2] if len(group) > 1 else "1")
                      for g in part["grace"]]
            faults += near_notes(raw, got + graces, Fraction(beat32, 8) / 6,
                                 f"part of staff {group[0] + 1}")
            figures["tolerant"] = True
            figures["notes"] += len(got) + len(graces)
        else:
            figures["notes"] += len(expected)
        # Each note where it was played, its written length the played one, or longer by
        # what the engraving gives it (a small gap, a detached note written to the next,
        # a drum stroke to the next; never more than the note or a bar), or shorter where
        # a held note had to free a voice: that one counts as moved.
        by_place = {}
        for n in got:
            by_place.setdefault((n[0], n[1], n[3]), []).append(n[2])
        wrong = []
        for s, p, d, st, moved in expected:
            lengths = by_place.get((s, p, st))
            if not lengths:
                wrong.append((s, p, d, st))
                continue
            written = lengths.pop()
            if written < d:
                figures["moved"] += 0 if moved else 1
            elif written - d > max(d, bar):
                wrong.append((s, p, d, st, written))
        extra = [(k, v) for k, v in by_place.items() if v][:3]
        if not tolerant and (wrong or extra):
            faults.append(f"part of staff {group[0] + 1}: {len(got)} notes for {len(expected)};"
                          f" missing or too long {wrong[:3]}, not expected {extra}")
        if part["key"] != header["key"]:
            faults.append(f"part of staff {group[0] + 1}: key {part['key']}")
        if part["time"] != (header["num"], header["den"]):
            faults.append(f"part of staff {group[0] + 1}: time {part['time']}")
        if part["staves"] != len(group):
            faults.append(f"part of staff {group[0] + 1}: {part['staves']} staves")
        if group[0] >= 24 and part["name"] != f"Staff {group[0] + 1}":
            faults.append(f"staff {group[0] + 1}: part name {part['name']!r}")
        for number, slot in enumerate(group, 1):
            want = CLEFS.get(header["clefs"][slot] if slot < 24 else None, ("G", "2"))
            if part["clefs"].get(str(number)) != want:
                faults.append(f"staff {slot + 1}: clef {part['clefs'].get(str(number))}, "
                              f"not {want}")
        for voices in part["voices"].values():
            figures["voices"] = max(figures["voices"], len(voices))
    # Every accidental the key and the bar need is written.
    missing = score_counts.counts(score_path)["missing"]
    if missing:
        faults.append(f"{missing} notes without the accidental the key and the bar need")
    bars = max(1, -(-last // bar))
    figures["bars"] = int(bars)
    total_staves = sum(len(g) for g in groups)
    per_line = header["bars"]
    systems = max(1, header["staves"] // max(1, total_staves))
    want_breaks = [(m, "page" if ((m - 1) // per_line) % systems == 0 else "system")
                   for m in range(1 + per_line, int(bars) + 1, per_line)]
    for part in score.parts:
        if part["measures"] != bars:
            faults.append(f"{part['measures']} bars, not {bars}")
        if part["breaks"] != want_breaks:
            faults.append(f"breaks {part['breaks'][:4]}, not {want_breaks[:4]}")
            break
    return faults, figures


def same(first, second, fields=("key", "time", "clefs", "staves")):
    a, b = Score(first), Score(second, strict=False)
    faults = a.faults + [f"second: {f}" for f in b.faults]
    if len(a.parts) != len(b.parts):
        return faults + [f"{len(a.parts)} parts and {len(b.parts)}"]
    for i, (pa, pb) in enumerate(zip(a.parts, b.parts), 1):
        for what in fields:
            if pa[what] != pb[what]:
                faults.append(f"part {i}: {what} {pa[what]} and {pb[what]}")
        if pa["notes"] != pb["notes"]:
            sa, sb = set(pa["notes"]), set(pb["notes"])
            faults.append(f"part {i}: {len(pa['notes'])} notes and {len(pb['notes'])}; only "
                          f"first {sorted(sa - sb)[:3]}, only second {sorted(sb - sa)[:3]}")
    return faults


def notes(path):
    score = Score(path)
    root = ET.parse(path).getroot()
    values = []
    for n in root.iter("note"):
        if n.find("rest") is not None or n.find("grace") is not None:
            continue
        values.append(n.findtext("type", "") + "." * len(n.findall("dot")))
    metronome = root.find(".//direction/direction-type/metronome")
    sound = root.find(".//direction/sound")
    tempo = {}
    if metronome is not None:
        tempo["beat_unit"] = (metronome.findtext("beat-unit", "")
                              + "." * len(metronome.findall("beat-unit-dot")))
        tempo["per_minute"] = metronome.findtext("per-minute", "")
    if sound is not None:
        tempo["sound"] = sound.get("tempo")
    parts = [[[str(s), p, str(d)] for s, p, d, _ in part["notes"]] for part in score.parts]
    return score.faults, {"parts": parts, "values": values, "tempo": tempo}


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "check":
        grid = sys.argv[5] if len(sys.argv) > 5 and sys.argv[4] == "--grid" else "auto"
        faults, figures = check(sys.argv[2], sys.argv[3], grid)
        print(json.dumps(figures))
    elif len(sys.argv) == 3 and sys.argv[1] == "score":
        score = Score(sys.argv[2])
        faults = score.faults
        voices = max([len(v) for p in score.parts for v in p["voices"].values()] or [0])
        print(json.dumps({"notes": sum(len(p["notes"]) + len(p["grace"]) for p in score.parts),
                          "voices": voices}))
    elif len(sys.argv) == 3 and sys.argv[1] == "notes":
        faults, found = notes(sys.argv[2])
        print(json.dumps(found))
    elif len(sys.argv) == 3 and sys.argv[1] == "facts":
        score = Score(sys.argv[2])
        faults = score.faults
        parts = []
        for p in score.parts:
            q = dict(p)
            q["notes"] = [[str(n[0]), n[1], str(n[2]), n[3]] for n in p["notes"]]
            q["voices"] = {k: sorted(v) for k, v in p["voices"].items()}
            q.pop("alters", None)
            parts.append(q)
        print(json.dumps({"title": score.title, "rights": score.rights, "creator": score.creator,
                          "parts": parts}))
    elif len(sys.argv) == 4 and sys.argv[1] == "same":
        faults = same(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "same-notes":
        faults = same(sys.argv[2], sys.argv[3], ("time", "staves"))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
