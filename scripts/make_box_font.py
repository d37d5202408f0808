#!/usr/bin/env python3
"""Writes the layout tests' font: a TrueType file whose every glyph is a solid box.

Printable ASCII is half an em wide, the kana block (U+3000 to U+30FF) a whole em; every box
runs from the descender (-0.2 em) to the ascender (0.8 em), the line is 1.25 em. So a test can
work out every glyph's place and ink by hand. Standard library only.
usage: scripts/make_box_font.py OUT.ttf
"""
import struct
import sys

UNITS = 1000
ASCENT, DESCENT, LINE_GAP = 800, -200, 250
HALF, FULL = 500, 1000
ASCII = range(33, 127)
WIDE = range(0x3000, 0x3100)


def box(width):
    flags = bytes([0x01] * 4)  # four on-curve points, coordinates as signed 16-bit deltas
    xs = struct.pack(">4h", 0, 0, width, 0)
    ys = struct.pack(">4h", DESCENT, ASCENT - DESCENT, 0, DESCENT - ASCENT)
    data = struct.pack(">5h", 1, 0, DESCENT, width, ASCENT) + struct.pack(">HH", 3, 0) + flags + xs + ys
    return data + b"\0" * (-len(data) % 4)


def cmap(segments):
    # Format 4; each segment maps a code range onto consecutive glyphs through idDelta.
    segments = segments + [(0xFFFF, 0xFFFF, 0)]
    n = len(segments)
    search = 2 ** (n.bit_length() - 1)
    body = struct.pack(">HHHH", 2 * n, 2 * search, search.bit_length() - 1, 2 * n - 2 * search)
    body += struct.pack(f">{n}H", *[end for _, end, _ in segments]) + b"\0\0"
    body += struct.pack(f">{n}H", *[start for start, _, _ in segments])
    body += struct.pack(f">{n}H", *[(glyph - start) & 0xFFFF if start != 0xFFFF else 1 for start, _, glyph in segments])
    body += struct.pack(f">{n}H", *[0] * n)
    sub = struct.pack(">HHH", 4, 6 + len(body), 0) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def name_table(family):
    records, strings = [], b""
    for name_id, text in ((1, family), (2, "Regular"), (4, family)):
        encoded = text.encode("utf-16-be")
        records.append(struct.pack(">6H", 3, 1, 0x409, name_id, len(encoded), len(strings)))
        strings += encoded
    return struct.pack(">HHH", 0, len(records), 6 + 12 * len(records)) + b"".join(records) + strings


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(f">{len(data) // 4}I", data)) & 0xFFFFFFFF


def build():
    # Glyph 0 .notdef and 1 space are empty, then one box per ASCII glyph, then the wide boxes.
    outlines = [b"", b""] + [box(HALF)] * len(ASCII) + [box(FULL)] * len(WIDE)
    advances = [HALF, HALF] + [HALF] * len(ASCII) + [FULL] * len(WIDE)
    glyf, loca = b"", b""
    for outline in outlines:
        loca += struct.pack(">I", len(glyf))
        glyf += outline
    loca += struct.pack(">I", len(glyf))
    count = len(outlines)
    first_wide = 2 + len(ASCII)
    # Glyphs after the last full metric repeat its advance and store only their bearings.
    metrics = first_wide + 1
    hmtx = b"".join(struct.pack(">Hh", a, 0) for a in advances[:metrics]) + b"\0\0" * (count - metrics)
    tables = {
        b"cmap": cmap([(32, 32, 1), (ASCII.start, ASCII.stop - 1, 2), (WIDE.start, WIDE.stop - 1, first_wide)]),
        b"glyf": glyf,
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0x0003, UNITS, 0, 0,
                             0, DESCENT, FULL, ASCENT, 0, 8, 2, 1, 0),
        b"hhea": struct.pack(">IhhhHhhhhhh4hhH", 0x10000, ASCENT, DESCENT, LINE_GAP, FULL, 0, 0, FULL, 1, 0, 0,
                             0, 0, 0, 0, 0, metrics),
        b"hmtx": hmtx,
        b"loca": loca,
        b"maxp": struct.pack(">IH13H", 0x10000, count, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
        b"name": name_table("Harbor Boxes"),
        b"post": struct.pack(">IIhhIIIII", 0x30000, 0, -100, 50, 0, 0, 0, 0, 0),
    }
    tags = sorted(tables)
    n = len(tags)
    search = 2 ** (n.bit_length() - 1)
    header = struct.pack(">IHHHH", 0x10000, n, 16 * search, search.bit_length() - 1, 16 * n - 16 * search)
    offset = 12 + 16 * n
    directory, body, head_offset = b"", b"", 0
    for tag in tags:
        data = tables[tag]
        if tag == b"head":
            head_offset = offset + len(body)
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    font = bytearray(header + directory + body)
    font[head_offset + 8:head_offset + 12] = struct.pack(">I", (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF)
    return bytes(font)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(build())
