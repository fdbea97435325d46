#!/usr/bin/env python3
"""Draws every built-in scene in the three looks into one PNG: a row a scene, a column a look.

    python3 tools/contact_sheet.py [out.png] [--program PATH] [--frames N] [--size WxH]
                                   [--date Y-M-D] [--time H:M] [--scenes a,b] [--keep DIR]

The scenes are those of assets/scenes/built_in.list, in its order; each picture is the
program's own screenshot (`--scene NAME --mode LOOK --screenshot ...`), drawn offscreen, at
half its size on the sheet. The clock is fixed (midsummer noon unless told otherwise) so that
scenes lit by the sky look the same at every run. `--keep` keeps the full-size pictures as
NAME-LOOK.png. Needs only Python's standard library and the built program.
"""

import argparse
import concurrent.futures
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOOKS = ("ps1", "dc", "modern")

# A 5 x 7 font for the labels: seven rows a glyph, the top bit of five the left column.
GLYPHS = {
    "a": (0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F),
    "b": (0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E),
    "c": (0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E),
    "d": (0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F),
    "e": (0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E),
    "f": (0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08),
    "g": (0x00, 0x00, 0x0F, 0x11, 0x0F, 0x01, 0x0E),
    "h": (0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11),
    "i": (0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E),
    "j": (0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C),
    "k": (0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12),
    "l": (0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E),
    "m": (0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11),
    "n": (0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11),
    "o": (0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E),
    "p": (0x00, 0x00, 0x1E, 0x11, 0x1E, 0x10, 0x10),
    "q": (0x00, 0x00, 0x0D, 0x13, 0x0F, 0x01, 0x01),
    "r": (0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10),
    "s": (0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E),
    "t": (0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06),
    "u": (0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D),
    "v": (0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04),
    "w": (0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A),
    "x": (0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11),
    "y": (0x00, 0x00, 0x11, 0x11, 0x0F, 0x01, 0x0E),
    "z": (0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F),
    "0": (0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E),
    "1": (0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E),
    "2": (0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F),
    "3": (0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E),
    "4": (0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02),
    "5": (0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E),
    "6": (0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E),
    "7": (0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08),
    "8": (0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E),
    "9": (0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C),
    "-": (0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00),
}
LETTER = 2  # each glyph pixel drawn as a square this many pixels a side


class Picture:
    """RGB rows, three bytes a pixel."""

    def __init__(self, width, height, fill=(0, 0, 0)):
        self.width, self.height = width, height
        self.rows = [bytearray(bytes(fill) * width) for _ in range(height)]

    def put(self, other, x, y):
        for j, row in enumerate(other.rows):
            if 0 <= y + j < self.height:
                self.rows[y + j][3 * x:3 * (x + other.width)] = row

    def write(self, x, y, text, colour=(230, 230, 235)):
        for i, ch in enumerate(text):
            glyph = GLYPHS.get(ch.lower(), GLYPHS["-"] if ch != " " else (0,) * 7)
            for gy, bits in enumerate(glyph):
                for gx in range(5):
                    if not bits & (0x10 >> gx):
                        continue
                    for dy in range(LETTER):
                        row = self.rows[y + gy * LETTER + dy]
                        left = x + (i * 6 + gx) * LETTER
                        row[3 * left:3 * (left + LETTER)] = bytes(colour) * LETTER

    def halved(self):
        """Each 2 x 2 block of pixels as their mean."""
        half = Picture(self.width // 2, self.height // 2)
        for j in range(half.height):
            a, b = self.rows[2 * j], self.rows[2 * j + 1]
            out = half.rows[j]
            for i in range(half.width * 3):
                k = (i // 3) * 6 + i % 3
                out[i] = (a[k] + a[k + 3] + b[k] + b[k + 3] + 2) // 4
        return half


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError(path + ": not 8-bit RGB or RGBA")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    picture = Picture(width, height)
    above = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = above[i]
            corner = above[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                row[i] = (row[i] + paeth(left, up, corner)) & 255
        above = row
        if channels == 3:
            picture.rows[y] = row
        else:
            picture.rows[y] = bytearray(b for i, b in enumerate(row) if i % 4 != 3)
    return picture


def write_png(path, picture):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + bytes(row) for row in picture.rows)
    head = struct.pack(">IIBBBBB", picture.width, picture.height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def built_in_scenes():
    names = []
    with open(os.path.join(ROOT, "assets", "scenes", "built_in.list")) as f:
        for line in f:
            words = line.split("//")[0].split()
            if len(words) == 2 and words[0] == "scene":
                names.append(words[1])
    return names


def shoot(args, folder, scene, look):
    out = os.path.join(folder, f"{scene}-{look}.png")
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env["SDL_AUDIODRIVER"] = "dummy"
    # The date and time given are read as local ones: in UTC, noon is noon at the clock's place.
    env["TZ"] = "UTC"
    # A folder of its own for what the program keeps, so no kept record of this computer's
    # screen is replayed into the pictures.
    env["APPDATA"] = os.path.join(folder, "appdata")
    command = [args.program, "--scene", scene, "--mode", look, "--size", args.size,
               "--frames", str(args.frames), "--date", args.date, "--time", args.time,
               "--mute", "--screenshot", out]
    run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300)
    if run.returncode != 0 or not os.path.exists(out):
        raise RuntimeError(f"{scene} in {look}: {' '.join(command)}\n{run.stdout}{run.stderr}")
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out", nargs="?", default=os.path.join(ROOT, "build", "contact-sheet.png"))
    parser.add_argument("--program",
                        default=os.path.join(ROOT, "build", "gcc", "shells", "desktop", "zoket"))
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--size", default="640x360")
    parser.add_argument("--date", default="2026-06-21")
    parser.add_argument("--time", default="12:00")
    parser.add_argument("--scenes", help="a comma-separated list instead of every scene")
    parser.add_argument("--keep", help="a folder for the full-size pictures")
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        sys.exit(f"no program at {args.program}: build the zoket target first")
    scenes = args.scenes.split(",") if args.scenes else built_in_scenes()

    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            runs = {(s, look): pool.submit(shoot, args, folder, s, look)
                    for s in scenes for look in LOOKS}
            pictures = {key: run.result() for key, run in runs.items()}
        cells = {key: read_png(path).halved() for key, path in pictures.items()}

    cell_w = max(c.width for c in cells.values())
    cell_h = max(c.height for c in cells.values())
    gap, label_w, head_h = 4, (max(len(s) for s in scenes) * 6 + 2) * LETTER, 12 * LETTER
    sheet = Picture(label_w + len(LOOKS) * (cell_w + gap),
                    head_h + len(scenes) * (cell_h + gap), fill=(24, 24, 28))
    for column, look in enumerate(LOOKS):
        sheet.write(label_w + column * (cell_w + gap) + 4, 3 * LETTER, look)
    for row, scene in enumerate(scenes):
        y = head_h + row * (cell_h + gap)
        sheet.write(4, y + (cell_h - 7 * LETTER) // 2, scene)
        for column, look in enumerate(LOOKS):
            sheet.put(cells[(scene, look)], label_w + column * (cell_w + gap), y)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    write_png(args.out, sheet)
    print(f"wrote {args.out} ({sheet.width}x{sheet.height}): "
          f"{len(scenes)} scenes in {', '.join(LOOKS)}")


if __name__ == "__main__":
    main()
