"""Writes the largest image of a Windows icon file that is stored as a PNG
(the 256-pixel one) to a PNG file of its own, for the web page's manifest:
largest_icon.py ICON PNG."""
import struct
import sys


def largest_png(icon):
    count = struct.unpack_from("<HHH", icon, 0)[2]
    best = None
    for entry in range(count):
        width, _, _, _, _, _, size, offset = struct.unpack_from(
            "<BBBBHHII", icon, 6 + 16 * entry)
        image = icon[offset:offset + size]
        if image.startswith(b"\x89PNG\r\n\x1a\n"):
            pixels = width or 256
            if best is None or pixels > best[0]:
                best = (pixels, image)
    return best


def main():
    with open(sys.argv[1], "rb") as file:
        found = largest_png(file.read())
    if found is None:
        sys.exit(f"{sys.argv[1]}: no PNG image in the icon")
    with open(sys.argv[2], "wb") as file:
        file.write(found[1])


main()
