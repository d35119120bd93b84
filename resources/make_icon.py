#!/usr/bin/env python3
"""Builds a Windows .ico from the text drawing of an icon (see wrench.icon.txt).

Usage: make_icon.py SOURCE.txt OUT.ico

Each image is stored as a 4-bit (16-colour) device-independent bitmap with
the standard Windows 16-colour palette, followed by its 1-bit transparency
mask, as the icon format of Windows 3 and later has it.
"""
import struct
import sys

# The standard 16-colour palette, in its usual order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def fail(msg):
    sys.exit("make_icon.py: " + msg)


def parse(text):
    colours, images, current = {}, [], None
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.rstrip()
        if current is not None and len(current[1]) < current[0]:
            if len(line) != current[0]:
                fail(f"line {number}: a row of {current[0]} pixels expected, got {len(line)}")
            for ch in line:
                if ch not in colours:
                    fail(f"line {number}: colour {ch!r} is not declared")
            current[1].append(line)
            continue
        if not line or line.startswith("#"):
            continue
        words = line.split()
        if words[0] == "colour" and len(words) == 3 and words[2] == "transparent":
            colours[words[1]] = None
        elif words[0] == "colour" and len(words) == 5:
            rgb = tuple(int(w) for w in words[2:])
            if rgb not in PALETTE:
                fail(f"line {number}: {rgb} is not a colour of the 16-colour palette")
            colours[words[1]] = PALETTE.index(rgb)
        elif words[0] == "image" and len(words) == 2:
            current = (int(words[1]), [])
            images.append(current)
        else:
            fail(f"line {number}: not understood: {line}")
    for size, rows in images:
        if len(rows) != size:
            fail(f"image {size}: {len(rows)} rows instead of {size}")
    return colours, images


def bitmap(size, rows, colours):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    xor = b""
    mask = b""
    for row in reversed(rows):  # bitmaps are stored bottom-up
        nibbles = [0 if colours[ch] is None else colours[ch] for ch in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        xor += line + b"\0" * (-len(line) % 4)
        bits = 0
        mline = b""
        for i, ch in enumerate(row):
            bits = (bits << 1) | (1 if colours[ch] is None else 0)
            if i % 8 == 7:
                mline += bytes([bits])
                bits = 0
        mask += mline + b"\0" * (-len(mline) % 4)
    return header + palette + xor + mask


def main():
    if len(sys.argv) != 3:
        fail("usage: make_icon.py SOURCE.txt OUT.ico")
    with open(sys.argv[1], encoding="ascii") as f:
        colours, images = parse(f.read())
    if not images:
        fail("no image")
    blobs = [bitmap(size, rows, colours) for size, rows in images]
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for (size, _), blob in zip(images, blobs):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    with open(sys.argv[2], "wb") as f:
        f.write(out + b"".join(blobs))


if __name__ == "__main__":
    main()
