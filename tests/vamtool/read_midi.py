#!/usr/bin/python3
"""Reads a Standard MIDI File with mido and prints what it holds as JSON: the file's type
and division, and per track its meta events and channel messages with absolute times."""
import json
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
tracks = []
for track in midi.tracks:
    now = 0
    events = []
    for message in track:
        now += message.time
        if message.is_meta:
            fields = {k: v for k, v in vars(message).items() if k not in ("type", "time")}
            events.append({"at": now, "meta": message.type, **fields})
        elif message.type in ("note_on", "note_off"):
            events.append({"at": now, "type": message.type, "channel": message.channel,
                           "note": message.note, "velocity": message.velocity})
        elif message.type == "program_change":
            events.append({"at": now, "type": message.type, "channel": message.channel,
                           "program": message.program})
        else:
            events.append({"at": now, "type": message.type})
    tracks.append(events)
print(json.dumps({"type": midi.type, "ticks_per_beat": midi.ticks_per_beat, "tracks": tracks}))
