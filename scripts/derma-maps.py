#!/usr/bin/env python3
"""Writes a neutral map picture "<map>.BMP" into the given folder (the installation's "dpic")
for every map name the body region pickers can produce: a pale square with a ten-cell grid.
Real practices install their own drawings under these names; existing files are kept."""
import os
import struct
import sys

# Body buttons: region index and orientation mask offered.
BODY = [(11, 127), (2, 384), (16, 112), (17, 12), (12, 15), (18, 15), (8, 80), (10, 12), (1, 0), (6, 387),
        (15, 15), (20, 15), (7, 15), (3, 124), (13, 15), (19, 15), (9, 80), (14, 15), (21, 15), (5, 80), (4, 80)]
# Section dialogs: left/right region and mask of each button ("general" keeps what it got).
FINGERS = [(34, 35, 80), (33, 36, 80), (32, 37, 80), (31, 38, 80), (30, 39, 80),
           (44, 45, 0), (43, 46, 0), (42, 47, 0), (41, 48, 0), (40, 49, 0)]
TOES = [(54, 55, 80), (53, 56, 80), (52, 57, 80), (51, 58, 80), (50, 59, 80),
        (64, 65, 0), (63, 66, 0), (62, 67, 0), (61, 68, 0), (60, 69, 0)]
HEAD = [(24, 0), (25, 12), (29, 92), (27, 80), (23, 0), (22, 0), (26, 12), (28, 80), (70, 0)]
CODES = {1: "BA", 3: "FL", 4: "LF", 5: "RF", 7: "HL", 8: "LH", 9: "RH", 10: "HU", 11: "KP", 12: "LA", 13: "RA",
         14: "LO", 15: "RO", 16: "RK", 17: "SL", 18: "LR", 19: "RR", 20: "LU", 21: "RU", 22: "MH", 23: "MR",
         24: "ST", 25: "SF", 26: "WA", 27: "NA", 28: "KN", 29: "OR", 70: "SD"}


def region_codes(index):
    if index == 2:
        return ["BM", "BW"]
    if index == 6:
        return ["GM", "GW"]
    if 30 <= index <= 69:
        return ["FNZM"[(index - 30) // 10] + str((index - 30) % 10)]
    return [CODES[index]]


def choices():
    out = []
    for region, mask in BODY:
        out.append((region, mask))
        if region in (8, 9):
            out += [(l if region == 8 else r, m) for l, r, m in FINGERS]
        if region in (4, 5):
            out += [(l if region == 4 else r, m) for l, r, m in TOES]
        if region == 11:
            out += HEAD
    return out


def map_names():
    names = set()
    for region, mask in choices():
        sides = [c for bit, c in ((1, "V"), (2, "H"), (4, "R"), (8, "L")) if mask & bit] or ["V"]
        levels = [c for bit, c in ((16, "O"), (32, "Z"), (64, "U")) if mask & bit] or ["Z"]
        for code in region_codes(region):
            names.update(code + s + l for s in sides for l in levels)
    return sorted(names)


def neutral_bmp(side=100):
    row = bytearray()
    rows = []
    for y in range(side):
        row = bytearray()
        for x in range(side):
            grid = x % 10 == 0 or y % 10 == 0
            row += bytes((214, 220, 224) if grid else (238, 242, 244))
        rows.append(bytes(row))
    pixels = b"".join(reversed(rows))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    return header + info + pixels


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "dpic"
    os.makedirs(folder, exist_ok=True)
    picture = neutral_bmp()
    for name in map_names():
        path = os.path.join(folder, name + ".BMP")
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(picture)


if __name__ == "__main__":
    main()
