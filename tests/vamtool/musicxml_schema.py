#!/usr/bin/env python3
"""Takes the MusicXML 3.1 schema out of MuseScore 3's program, where Debian ships it.

  musicxml_schema.py PROGRAM OUTDIR

The program holds musicxml.xsd as a compressed Qt resource (a four-byte big-endian length,
then a zlib stream) and the two schemas it imports, xml.xsd and xlink.xsd, as plain text.
All three are written to OUTDIR, the imports pointed at the files beside it, so that
xmllint validates offline.
"""
import os
import re
import struct
import sys
import zlib


def main():
    program, outdir = sys.argv[1], sys.argv[2]
    data = open(program, "rb").read()
    schema = None
    for m in re.finditer(rb"\x78[\x01\x5e\x9c\xda]", data):
        at = m.start()
        if at < 4:
            continue
        length = struct.unpack(">I", data[at - 4:at])[0]
        if not 100000 < length < 4000000:
            continue
        try:
            head = zlib.decompressobj().decompress(data[at:at + 4096], 1024)
        except zlib.error:
            continue
        if b"<xs:schema" in head and b"MusicXML" in zlib.decompressobj().decompress(
                data[at:at + 65536], 65536):
            schema = zlib.decompressobj().decompress(data[at:at + length])
            break
    if schema is None or b"MusicXML 3.1" not in schema:
        print(f"{program}: no MusicXML 3.1 schema found", file=sys.stderr)
        return 1
    imports = {"xml.xsd": b'<xs:schema targetNamespace="http://www.w3.org/XML/1998/namespace"',
               "xlink.xsd": b'<xs:schema targetNamespace="http://www.w3.org/1999/xlink"'}
    os.makedirs(outdir, exist_ok=True)
    for name, opening in imports.items():
        at = data.find(opening)
        end = data.find(b"</xs:schema>", at)
        if at < 0 or end < 0:
            print(f"{program}: no {name} found", file=sys.stderr)
            return 1
        declaration = data.rfind(b"<?xml", max(0, at - 200), at)
        text = data[declaration if declaration >= 0 else at:end + len(b"</xs:schema>")]
        open(os.path.join(outdir, name), "wb").write(text)
        schema = schema.replace(b"http://www.musicxml.org/xsd/" + name.encode(), name.encode())
    open(os.path.join(outdir, "musicxml.xsd"), "wb").write(schema)
    return 0


if __name__ == "__main__":
    sys.exit(main())
