#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tools/fuzz/corpus/.

Each reader gets a valid file of its kind and a few cut short: the settings
record with its defaults, the level scripts of data/bscript, pictures of the
sizes and depths SDL's BMP reader takes (1 x 1, 4000 x 10, 8-bit palette,
16-, 24- and 32-bit, 160 x 120), musicdir.cfg with a listing, key
scripts, high score tables and replays.  Run it again after a format
changes; the output is deterministic.
"""
import os
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "tools", "fuzz", "corpus")


def write(target, name, data):
    d = os.path.join(OUT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def with_cuts(target, name, data, cuts):
    write(target, name, data)
    for n in cuts:
        if n < len(data):
            write(target, "%s.cut%d" % (name, n), data[:n])


def settings():
    # The defaults: volumes 64, speed limit 1.5, gravities 0.04 and 0.05.
    rec = bytearray(132)
    struct.pack_into("<hh", rec, 48, 64, 64)
    struct.pack_into("<i", rec, 60, 98304)
    struct.pack_into("<ii", rec, 80, 2621, 0)
    struct.pack_into("<i", rec, 88, 3276)
    rec[64:70] = b"PILOT\0"
    with_cuts("fuzz_settings", "defaults.cfg", bytes(rec), [0, 6, 50, 131])
    # A game in progress: Arcade, level 4, two lives, two special charges.
    struct.pack_into("<iiii", rec, 0, 540, 4, 77, 2)
    struct.pack_into("<i", rec, 36, 2)
    struct.pack_into("<ii", rec, 124, 2, 2)
    write("fuzz_settings", "arcade.cfg", bytes(rec))


def levelscripts():
    src = os.path.join(ROOT, "data", "bscript")
    names = sorted(n for n in os.listdir(src) if n.endswith(".lev"))
    scripts = [open(os.path.join(src, n), "rb").read() for n in names]
    for n, text in zip(names, scripts):
        # First byte even: one script on its own.
        with_cuts("fuzz_levelscript", n, b"\0" + text, [1, len(text) // 3, len(text) // 2])
    # First byte odd: a directory of scripts separated by NUL bytes.
    write("fuzz_levelscript", "directory", b"\1" + b"\0".join(scripts[:4]))


def bmp(width, height, bits, pixel, palette=None):
    """A bottom-up BI_RGB BMP; pixel(x, y) gives the value stored."""
    row = bytearray()
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            v = pixel(x, y)
            if bits == 8:
                row.append(v & 0xFF)
            elif bits == 16:
                row += struct.pack("<H", v & 0xFFFF)
            elif bits == 24:
                row += struct.pack("<I", v)[:3]
            else:
                row += struct.pack("<I", v)
        while len(row) % 4:
            row.append(0)
        rows.append(bytes(row))
    pal = b""
    if bits == 8:
        pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + 40 + len(pal)
    image = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(image), 2835, 2835,
                       len(palette or []), 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    return head + info + pal + image


def pictures():
    grad = lambda x, y: ((x * 7) & 0xFF) << 16 | ((y * 13) & 0xFF) << 8 | ((x ^ y) & 0xFF)
    pal = [(i, 255 - i, (i * 3) & 0xFF) for i in range(256)]
    seeds = {
        "back160x120x24.bmp": bmp(160, 120, 24, grad),
        "back160x120x16.bmp": bmp(160, 120, 16, lambda x, y: (x * 31 + y * 2048) & 0xFFFF),
        "one1x1x24.bmp": bmp(1, 1, 24, lambda x, y: 0xFFFFFF),
        "wide4000x10x24.bmp": bmp(4000, 10, 24, grad),
        "palette64x48x8.bmp": bmp(64, 48, 8, lambda x, y: x + y, pal),
        "true40x30x32.bmp": bmp(40, 30, 32, grad),
    }
    for name, data in seeds.items():
        with_cuts("fuzz_picture", name, data, [2, 14, 30, 54, len(data) // 2])


def musicdir():
    listing = b"\0theme.mod\nloop.XM\nnotes.txt\nsong.ogg\ntrack.mp3\nold.it\n"
    write("fuzz_musicdir", "none", listing)
    with_cuts("fuzz_musicdir", "music.cfg", b"# where the music lives\n\nmusic\n" + listing, [10, 26])
    write("fuzz_musicdir", "own.cfg", b"tunes extra words\n" + listing)
    write("fuzz_musicdir", "missing.cfg", b"nowhere\n")
    write("fuzz_musicdir", "many", b"music\n\0" + b"\n".join(b"m%02d.mod" % i for i in range(70)))


def keys():
    for name in ("classic.keys", "arcade.keys"):
        text = open(os.path.join(ROOT, "tools", "cross", "games", name), "rb").read()
        with_cuts("fuzz_keys", name, text, [len(text) // 2])
    write("fuzz_keys", "small.keys", b"# menus\n0\n10 Return\n12\n20 joy3 up # held\n5 left\n")


def replay(score, height, name, mode, skill, blocks=1, seed=12345, pairs=None):
    """A replay file: the 52-byte header, then 2000-byte blocks of pairs
    (by default 20 pairs of 30 frames each)."""
    head = struct.pack("<IIIi8siiiiiii", 1, seed, score, height, name, mode, skill,
                       0, 2621, 0, 3276, 0)
    if pairs is None:
        pairs = [(30, i & 0x0F) for i in range(0, 40, 2)]
    body = bytearray(2000 * blocks)
    for n, (count, keys) in enumerate(pairs):
        body[2 * n] = count
        body[2 * n + 1] = keys
    return head + bytes(body)


def piece(data):
    return struct.pack("<H", 0xFFFF) if data is None else struct.pack("<H", len(data)) + data


def hiscores():
    # Table byte, the game's score, its replay slot, five entries, the replay.
    def table(code, score, slot, entries, played):
        return (bytes([code]) + struct.pack("<I", score) + bytes([slot]) +
                b"".join(piece(e) for e in entries) + piece(played))
    full = [replay(5000 - 1000 * i, 300 - 50 * i, b"PILOT%d\0\0" % i, 1, 0) for i in range(5)]
    game = replay(3500, 180, b"NEWCOMER", 1, 0)
    write("fuzz_hiscore", "full", table(0, 3500, 3, full, game))
    write("fuzz_hiscore", "empty", table(3, 100, 0, [None] * 5, replay(100, 5, b"A\0\0\0\0\0\0\0", 2, 1)))
    write("fuzz_hiscore", "gaps", table(4, 9999, 9, [full[0], None, full[2][:30], None, full[4]], game))
    write("fuzz_hiscore", "cut", table(1, 4200, 1, [e[:52] for e in full], game[:1000]))
    write("fuzz_hiscore", "noreplay", table(5, 8000, 2, full, None))


def replays():
    # A flight of turns and thrust in every mode and skill, cut in the
    # header, after it and inside the first block; a file of count-0 pairs;
    # one of two blocks; and one naming a mode the game does not have.
    inputs = (0x08, 0x09, 0x0A, 0x18, 0x00, 0x28)
    flight = [(1 + (i * 7) % 40, inputs[(i // 2) % 6]) for i in range(0, 600, 2)]
    for mode in (1, 2, 3):
        for skill in (0, 1):
            data = replay(0, 0, b"PILOT\0\0\0", mode, skill, seed=1000 * mode + skill, pairs=flight)
            cuts = [0, 30, 52, 700] if (mode, skill) == (1, 0) else []
            with_cuts("fuzz_replay", "mode%d-skill%d" % (mode, skill), data, cuts)
    write("fuzz_replay", "zero-counts", replay(0, 0, b"ZERO\0\0\0\0", 2, 0, pairs=[(0, 0x08)]))
    write("fuzz_replay", "two-blocks", replay(0, 0, b"LONG\0\0\0\0", 3, 1, blocks=2))
    write("fuzz_replay", "bad-mode", replay(0, 0, b"ODD\0\0\0\0\0", 7, 0))


def main():
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    settings()
    levelscripts()
    pictures()
    musicdir()
    keys()
    hiscores()
    replays()
    return 0


if __name__ == "__main__":
    sys.exit(main())
