#!/usr/bin/env python3
"""Writes the program icon: seven square 32-bit images, the largest PNG-compressed."""
import struct
import sys
import zlib

SIZES = [256, 64, 48, 32, 24, 20, 16]
PNG_FROM = 256


def pixels(size):
    """Rows top to bottom of (r, g, b, a): a teal disc with a light ring."""
    rows = []
    c = (size - 1) / 2.0
    r_outer = size * 0.47
    r_inner = size * 0.30
    for y in range(size):
        row = []
        for x in range(size):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d > r_outer:
                row.append((0, 0, 0, 0))
            elif d > r_inner:
                row.append((0x1b, 0x7f, 0x86, 0xff))
            else:
                row.append((0xe6, 0xf4, 0xf1, 0xff))
        rows.append(row)
    return rows


def png(size):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib(size):
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b"\x00" * (mask_stride * size)  # the alpha channel decides transparency
    return header + colour + mask


def main():
    images = [png(s) if s >= PNG_FROM else dib(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
