#!/usr/bin/env python3
"""Draws Dovrel's icon and synthesises its closing chime.

Writes dovrel.ico (one 32 x 32 image, 16 colours) and funsound.wav (a short
three-note chime, 8-bit mono PCM at 22,050 Hz) beside this script. Both files
are committed, so a build never needs to run this; run it again only to change
the picture or the sound:  python3 resources/generate_resources.py
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The sound's shape is fixed (the Wine tests check it in the built program):
# change the samples, not their number.
SAMPLE_RATE = 22050
SAMPLE_COUNT = 55871  # about 2.5 seconds

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00),
    (0x80, 0x80, 0x00), (0x00, 0x00, 0x80), (0x80, 0x00, 0x80),
    (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0), (0x80, 0x80, 0x80),
    (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF),
    (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_GREY, LIGHT_GREY, WHITE = 0, 8, 7, 15
RED, GREEN, YELLOW, BLUE = 9, 10, 11, 12
CLEAR = None  # outside the picture: masked out


def draw_icon():
    """A game cartridge with a green arrow pointing into its label: a patch
    going into the ROM. Returns 32 rows of 32 palette indexes (or CLEAR),
    top row first."""
    size = 32
    pixels = [[CLEAR] * size for _ in range(size)]

    def fill(left, top, right, bottom, colour):
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                pixels[y][x] = colour

    # Cartridge body with a black outline and its two top corners cut.
    fill(4, 2, 27, 29, BLACK)
    fill(5, 3, 26, 28, LIGHT_GREY)
    for x, y in ((4, 2), (27, 2)):
        pixels[y][x] = CLEAR
    # Grip ridges along the bottom edge.
    for x in range(7, 25, 3):
        fill(x, 25, x, 27, DARK_GREY)
    # The label, framed, with the arrow on it.
    fill(7, 6, 24, 22, BLACK)
    fill(8, 7, 23, 21, WHITE)
    fill(14, 8, 17, 14, GREEN)  # shaft
    for row in range(6):  # head, narrowing downwards
        fill(10 + row, 15 + row, 21 - row, 15 + row, GREEN)
    fill(9, 21, 22, 21, RED)  # the line the patch lands on
    return pixels


def icon_file(pixels):
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0,
                         0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour_rows = []
    mask_rows = []
    for row in reversed(pixels):  # bitmaps are stored bottom row first
        colours = [BLACK if p is CLEAR else p for p in row]
        colour_rows.append(bytes(colours[x] << 4 | colours[x + 1]
                                 for x in range(0, size, 2)))
        mask_bits = 0
        for p in row:
            mask_bits = mask_bits << 1 | (1 if p is CLEAR else 0)
        mask_rows.append(mask_bits.to_bytes(size // 8, "big"))
    image = header + palette + b"".join(colour_rows) + b"".join(mask_rows)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image),
                        6 + 16)
    return directory + entry + image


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
        out.write(icon_file(draw_icon()))
    with open(os.path.join(HERE, "funsound.wav"), "wb") as out:
        out.write(wave_file(chime_samples()))


if __name__ == "__main__":
    main()
