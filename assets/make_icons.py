#!/usr/bin/env python3
"""Renders the application icon from its vector source: the PNG sizes the screens use and a
multi-size .ico (PNG-compressed entries) for the tray and the Windows program.

usage: make_icons.py <app_icon.svg> <out dir>
"""
import os
import struct
import subprocess
import sys

PNG_SIZES = [256, 512, 1024]
ICO_SIZES = [16, 20, 24, 32, 48, 64, 256]


def render(svg, size, path):
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", path, svg],
                   check=True)


def write_ico(path, images):
    """images: (size, png bytes) pairs; an ICO directory of PNG entries."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    data = b""
    for size, png in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        data += png
    with open(path, "wb") as out:
        out.write(header + entries + data)


def main():
    svg, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    for size in PNG_SIZES:
        render(svg, size, os.path.join(out_dir, f"app_icon-{size}.png"))
    images = []
    for size in ICO_SIZES:
        path = os.path.join(out_dir, f".ico-{size}.png")
        render(svg, size, path)
        with open(path, "rb") as f:
            images.append((size, f.read()))
        os.remove(path)
    write_ico(os.path.join(out_dir, "app_icon.ico"), images)


if __name__ == "__main__":
    main()
