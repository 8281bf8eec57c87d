#!/usr/bin/env python3
"""Renders Velkor's icon from its drawing, resources/icons/velkor.svg:

  resources/icons/velkor-<N>.png   N = 16, 32, 48, 64, 128, 256 (freedesktop hicolor sizes)
  resources/windows/velkor.ico     32x32 in 2 colours, 32x32 and 16x16 in 16 colours

Needs rsvg-convert (Debian package librsvg2-bin). The results are committed;
run this again only after changing the drawing.

The Windows icon is written here rather than by ImageMagick, which stores a
two-colour image as 32 bits per pixel. Its images are the 32 and 16 pixel
renderings of the drawing, each pixel mapped to the exact palette colour it
has: the drawing keeps to the standard 16 colours and to whole pixels, and a
pixel of any other colour stops the script.
"""

import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
SVG = ROOT / "resources/icons/velkor.svg"
PNG_SIZES = (16, 32, 48, 64, 128, 256)

# The standard 16-colour Windows palette, in its usual order.
PALETTE_16 = (
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
)
PALETTE_2 = ((0x00, 0x00, 0x00), (0xFF, 0xFF, 0xFF))

# (size, bits per pixel) of the icon's images, in the order the group lists them.
ICO_IMAGES = ((32, 1), (32, 4), (16, 4))


def render(size, out):
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", str(out), str(SVG)],
                   check=True)


def read_png(path):
    """Pixels of an 8-bit RGB or RGBA PNG as rows of (r, g, b, a)."""
    data = pathlib.Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit(f"{path}: only 8-bit RGB or RGBA PNG without interlace is read")
    channels = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + channels]) + ((255,) if channels == 3
                                                                         else ())
                     for x in range(width)])
        previous = line
    return rows


def palette_index(pixel, palette, where):
    r, g, b, _ = pixel
    if palette is PALETTE_2:
        # Dark colours become black, light ones white.
        return 1 if (299 * r + 587 * g + 114 * b) // 1000 >= 128 else 0
    try:
        return palette.index((r, g, b))
    except ValueError:
        sys.exit(f"{where}: colour #{r:02x}{g:02x}{b:02x} is not one of the 16 Windows colours")


def packed_rows(values, bits):
    """Rows of values of the given bit width, bottom row first, each padded to 4 bytes."""
    out = bytearray()
    for row in reversed(values):
        bitstring = "".join(format(v, f"0{bits}b") for v in row)
        bitstring += "0" * (-len(bitstring) % 32)
        out += int(bitstring, 2).to_bytes(len(bitstring) // 8, "big")
    return bytes(out)


def icon_image(rows, bits):
    """One icon image: header, palette, colour bits and transparency mask."""
    size = len(rows)
    palette = PALETTE_2 if bits == 1 else PALETTE_16
    opaque = [[pixel[3] >= 128 for pixel in row] for row in rows]
    for y, row in enumerate(rows):
        for x, pixel in enumerate(row):
            if 0 < pixel[3] < 255:
                sys.exit(f"{size}x{size} at {x},{y}: edge not on a whole pixel")
    colours = [[palette_index(pixel, palette, f"{size}x{size} at {x},{y}") if opaque[y][x] else 0
                for x, pixel in enumerate(row)] for y, row in enumerate(rows)]
    mask = [[0 if o else 1 for o in row] for row in opaque]
    xor_bits, and_bits = packed_rows(colours, bits), packed_rows(mask, 1)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0,
                         len(xor_bits) + len(and_bits), 0, 0, 0, 0)
    quads = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + quads + xor_bits + and_bits


def write_ico(images, out):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, bodies = b"", b""
    for size, bits, body in images:
        entries += struct.pack("<BBBBHHII", size, size, 1 << bits, 0, 1, bits, len(body), offset)
        bodies += body
        offset += len(body)
    pathlib.Path(out).write_bytes(directory + entries + bodies)


def main():
    for size in PNG_SIZES:
        render(size, ROOT / f"resources/icons/velkor-{size}.png")
    images = []
    with tempfile.TemporaryDirectory() as tmp:
        for size, bits in ICO_IMAGES:
            png = pathlib.Path(tmp) / f"{size}.png"
            render(size, png)
            images.append((size, bits, icon_image(read_png(png), bits)))
    write_ico(images, ROOT / "resources/windows/velkor.ico")


if __name__ == "__main__":
    main()
