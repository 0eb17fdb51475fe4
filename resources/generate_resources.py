#!/usr/bin/env python3
"""Draws Dovrel's icon and synthesises its closing chime.

Writes dovrel.ico and funsound.wav (a short three-note chime, 8-bit mono PCM
at 22,050 Hz) beside this script. The icon holds the picture at 16, 24, 32,
48 and 256 pixels in true colour with alpha (the 256-pixel one PNG-compressed,
as Windows Vista and later read it), and at 16 and 32 pixels in the 16
standard colours with a mask, for older systems. Both files are committed, so
a build never needs to run this; run it again only to change the picture or
the sound:  python3 resources/generate_resources.py
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The sound's shape is fixed (the Wine tests check it in the built program):
# change the samples, not their number.
SAMPLE_RATE = 22050
SAMPLE_COUNT = 55871  # about 2.5 seconds

# The icon's images, in the file's order: (size in pixels, bits per pixel).
# The Wine tests check the same list in the built program.
ICON_IMAGES = [(16, 32), (24, 32), (32, 32), (48, 32), (256, 32), (16, 4),
               (32, 4)]

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00),
    (0x80, 0x80, 0x00), (0x00, 0x00, 0x80), (0x80, 0x00, 0x80),
    (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0), (0x80, 0x80, 0x80),
    (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF),
    (0xFF, 0xFF, 0xFF),
]

OUTLINE = (0x2A, 0x2C, 0x34)
BODY_TOP, BODY_BOTTOM = (0xD8, 0xDA, 0xE2), (0xA8, 0xAA, 0xB4)
RIDGE = (0x70, 0x72, 0x7C)
LABEL = (0xFF, 0xFF, 0xFF)
ARROW = (0x1E, 0xA0, 0x3C)
LANDING = (0xE0, 0x20, 0x20)

# Samples per pixel along each axis: the edges are smoothed by coverage.
# The 16-colour images take one sample, at the pixel's centre, so that no
# edge becomes a colour of its own.
SAMPLES = 4


def cartridge(size):
    """A game cartridge with a green arrow pointing into its label: a patch
    going into the ROM. Returns the shapes, bottom first, as (inside(x, y),
    colour(y)) in pixel coordinates of an image size pixels square.
    Straight edges fall on whole pixels, so the small sizes stay crisp."""
    def at(fraction):
        return round(size * fraction)

    line = max(1, round(size / 32))  # outline width
    left, right = at(0.125), size - at(0.125)
    top, bottom = at(0.0625), size - at(0.0625)
    cut = max(line + 1, at(0.09))  # the body's top corners

    def body(inset):
        l, r, t, b, c = left + inset, right - inset, top + inset, \
            bottom - inset, cut
        return lambda x, y: (l <= x < r and t <= y < b and
                             (x - l) + (y - t) >= c and (r - x) + (y - t) >= c)

    def rect(l, t, r, b):
        return lambda x, y: l <= x < r and t <= y < b

    def body_colour(y):
        f = min(1.0, max(0.0, (y - top) / (bottom - top)))
        return tuple(round(a + (b - a) * f) for a, b in zip(BODY_TOP,
                                                            BODY_BOTTOM))

    shapes = [(body(0), lambda y: OUTLINE), (body(line), body_colour)]
    # Grip ridges along the bottom edge.
    ridges = 3 if size < 24 else 5
    ridge_top, ridge_bottom = bottom - line - at(0.16), bottom - line - at(0.05)
    span = right - left - 2 * line
    for i in range(ridges):
        x = left + line + round(span * (i + 1) / (ridges + 1))
        shapes.append((rect(x - line // 2, ridge_top, x - line // 2 + line,
                            ridge_bottom), lambda y: RIDGE))
    # The label, framed, with the arrow on it.
    label_l, label_r = left + at(0.1), right - at(0.1)
    label_t, label_b = top + at(0.12), bottom - at(0.27)
    shapes.append((rect(label_l, label_t, label_r, label_b),
                   lambda y: OUTLINE))
    shapes.append((rect(label_l + line, label_t + line, label_r - line,
                        label_b - line), lambda y: LABEL))
    inner_t, inner_b = label_t + line, label_b - line
    height = inner_b - inner_t
    # The shaft on whole pixels, the head centred on it.
    shaft = max(2, round(size * 0.14))
    shaft_l = (label_l + label_r - shaft) // 2
    centre = shaft_l + shaft / 2
    head_half = (label_r - label_l) * 0.36
    head_t = inner_t + round(height * 0.42)
    tip = inner_b - max(line + 1, height * 0.2)
    shapes.append((rect(shaft_l, inner_t + max(1, round(height * 0.08)),
                        shaft_l + shaft, head_t + 1), lambda y: ARROW))

    def head(x, y):
        if not head_t <= y < tip:
            return False
        half = head_half * (tip - y) / (tip - head_t)
        return abs(x - centre) < half
    shapes.append((head, lambda y: ARROW))
    # The line the patch lands on.
    landing_t = inner_b - max(line, round(height * 0.12))
    shapes.append((rect(label_l + line + max(1, at(0.03)), landing_t,
                        label_r - line - max(1, at(0.03)), inner_b),
                   lambda y: LANDING))
    return shapes


def draw_icon(size, samples):
    """size rows of size (red, green, blue, alpha) pixels, top row first."""
    shapes = cartridge(size)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            covered, sums = 0, [0, 0, 0]
            for sy in range(samples):
                y = py + (sy + 0.5) / samples
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    for inside, colour in reversed(shapes):
                        if inside(x, y):
                            c = colour(y)
                            covered += 1
                            for i in range(3):
                                sums[i] += c[i]
                            break
            if covered == 0:
                row.append((0, 0, 0, 0))
                continue
            alpha = round(255 * covered / samples ** 2)
            row.append(tuple(round(v / covered) for v in sums) + (alpha,))
        rows.append(row)
    return rows


def nearest_palette_index(colour):
    return min(range(len(PALETTE)), key=lambda i: sum(
        (a - b) ** 2 for a, b in zip(PALETTE[i], colour)))


def mask_rows(pixels, clear):
    """The AND mask, bottom row first, each row padded to 32 bits: 1 where
    the picture is clear."""
    size = len(pixels)
    stride = (size + 31) // 32 * 4
    rows = []
    for row in reversed(pixels):
        bits = 0
        for p in row:
            bits = bits << 1 | (1 if clear(p) else 0)
        bits <<= stride * 8 - size
        rows.append(bits.to_bytes(stride, "big"))
    return b"".join(rows)


def bitmap_header(size, bits, colours):
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0,
                       0, colours, 0)


def true_colour_image(pixels):
    size = len(pixels)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(pixels)
                      for r, g, b, a in row)
    return (bitmap_header(size, 32, 0) + colour +
            mask_rows(pixels, lambda p: p[3] == 0))


def sixteen_colour_image(pixels):
    """The picture in the standard palette: each pixel the nearest colour
    where it is mostly covered, else clear."""
    size = len(pixels)
    indexes = [[nearest_palette_index(p[:3]) if p[3] >= 128 else 0
                for p in row] for row in pixels]
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour = b"".join(
        bytes(row[x] << 4 | row[x + 1] for x in range(0, size, 2))
        for row in reversed(indexes))
    return (bitmap_header(size, 4, 16) + palette + colour +
            mask_rows(pixels, lambda p: p[3] < 128))


def png_image(pixels):
    size = len(pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon_file():
    images = []
    for size, bits in ICON_IMAGES:
        pixels = draw_icon(size, 1 if bits == 4 else SAMPLES)
        if bits == 4:
            images.append(sixteen_colour_image(pixels))
        elif size == 256:
            images.append(png_image(pixels))
        else:
            images.append(true_colour_image(pixels))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for (size, bits), image in zip(ICON_IMAGES, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256,
                               16 if bits == 4 else 0, 0, 1, bits, len(image),
                               offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def chime_samples():
    """Three bell notes rising through a major chord, each ringing out."""
    notes = [  # (start in seconds, frequency in Hz, loudness)
        (0.00, 783.99, 0.45),   # G5
        (0.16, 987.77, 0.40),   # B5
        (0.32, 1174.66, 0.42),  # D6
        (0.48, 1567.98, 0.30),  # G6
    ]
    # A bell's partials: the fundamental, a soft octave and a faint twelfth,
    # the upper ones dying away faster.
    partials = [(1.0, 1.0, 2.2), (2.0, 0.35, 3.5), (3.0, 0.12, 5.0)]
    samples = bytearray()
    for n in range(SAMPLE_COUNT):
        t = n / SAMPLE_RATE
        value = 0.0
        for start, frequency, loudness in notes:
            age = t - start
            if age < 0:
                continue
            attack = min(1.0, age / 0.004)  # no click at the strike
            for ratio, weight, decay in partials:
                value += (loudness * weight * attack * math.exp(-decay * age) *
                          math.sin(2 * math.pi * frequency * ratio * age))
        # The last fifth of a second fades to silence.
        remaining = (SAMPLE_COUNT - 1 - n) / SAMPLE_RATE
        value *= min(1.0, remaining / 0.2)
        level = 128 + round(value * 100)
        samples.append(max(0, min(255, level)))
    return bytes(samples)


def wave_file(samples):
    assert len(samples) == SAMPLE_COUNT
    fmt = struct.pack("<HHIIHHH", 1, 1, SAMPLE_RATE, SAMPLE_RATE, 1, 8, 0)
    chunks = (b"fmt " + struct.pack("<I", len(fmt)) + fmt +
              b"fact" + struct.pack("<II", 4, SAMPLE_COUNT) +
              b"data" + struct.pack("<I", len(samples)) + samples)
    if len(samples) % 2:
        chunks += b"\0"  # chunks start on even offsets
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def main():
    with open(os.path.join(HERE, "dovrel.ico"), "wb") as out:
        out.write(icon_file())
    with open(os.path.join(HERE, "funsound.wav"), "wb") as out:
        out.write(wave_file(chime_samples()))


if __name__ == "__main__":
    main()
