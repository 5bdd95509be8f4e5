#!/usr/bin/python3
"""Counts in a MusicXML score what a reader of it meets: ties, rests of a sixteenth or
shorter, written accidentals, and the accidentals the key and the bar need that the score
does not write (each note's alteration against the key signature and the accidentals
earlier in its bar on its staff and octave; a note continuing a tie needs none).

  score_counts.py SCORE.musicxml...   prints one JSON object a line per score
"""
import json
import sys
import xml.etree.ElementTree as ET

SHORT = {"16th", "32nd", "64th", "128th", "256th"}
SHARPS = "FCGDAEB"


def key_alter(fifths, step):
    if fifths > 0 and step in SHARPS[:fifths]:
        return 1
    if fifths < 0 and step in SHARPS[::-1][:-fifths]:
        return -1
    return 0


def counts(path):
    root = ET.parse(path).getroot()
    c = {"file": path, "notes": 0, "ties": 0, "short_rests": 0, "accidentals": 0, "missing": 0,
         "measures": 0}
    for part in root.findall("part"):
        fifths = {}  # staff -> key; None key applies to all
        for measure in part.findall("measure"):
            c["measures"] += 1
            now = 0
            last_start = 0
            notes = []
            for el in measure:
                if el.tag == "attributes":
                    for key in el.findall("key"):
                        f = key.find("fifths")
                        if f is None:
                            continue
                        number = key.get("number")
                        if number is None:
                            fifths = {"all": int(f.text)}
                        else:
                            fifths[number] = int(f.text)
                elif el.tag == "backup":
                    now -= int(el.findtext("duration", "0"))
                elif el.tag == "forward":
                    now += int(el.findtext("duration", "0"))
                elif el.tag == "note":
                    grace = el.find("grace") is not None
                    chord = el.find("chord") is not None
                    duration = 0 if grace else int(el.findtext("duration", "0"))
                    start = last_start if chord else now
                    if not chord:
                        last_start = now
                        now += duration
                    staff = el.findtext("staff", "1")
                    ties = [t.get("type") for t in el.findall("tie")]
                    c["ties"] += ties.count("start")
                    if el.find("accidental") is not None:
                        c["accidentals"] += 1
                    rest = el.find("rest")
                    if rest is not None:
                        if rest.get("measure") != "yes" and el.findtext("type") in SHORT \
                                and el.get("print-object") != "no":
                            c["short_rests"] += 1
                        continue
                    pitch = el.find("pitch")
                    if pitch is None:
                        continue
                    c["notes"] += 1
                    notes.append((start, grace, pitch.findtext("step"),
                                  int(float(pitch.findtext("alter", "0"))),
                                  int(pitch.findtext("octave")), "stop" in ties,
                                  el.find("accidental") is not None, staff))
            # In time order on each staff; graces before their note.
            notes.sort(key=lambda n: (n[7], n[0], not n[1]))
            state = {}
            for start, grace, step, alter, octave, tied, written, staff in notes:
                key = fifths.get(staff, fifths.get("all", 0))
                in_force = state.get((staff, step, octave), key_alter(key, step))
                if tied:
                    continue
                if alter != in_force and not written:
                    c["missing"] += 1
                state[(staff, step, octave)] = alter
    return c


if __name__ == "__main__":
    for p in sys.argv[1:]:
        print(json.dumps(counts(p)))
