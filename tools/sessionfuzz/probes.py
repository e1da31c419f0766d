"""The two probes run beside the sessions: verify reading input that never
ends, and the replay banner's readability in screenshots of playbacks."""

import os
import random
import struct
import threading
import time

from gamefiles import LIFE_LOST, PLAYING, read
from promises import SANITIZER, Violation, check_process
from running import run_process
from gamefiles import pack_settings
from sessions import ScriptMaker, random_settings


def probe_endless_verify(sim, work, limit):
    """velkaris-sim verify reading a FIFO that never ends: zero bytes, and a
    replay header followed by random bytes."""
    v = []
    cases = [("zeros", b"", False), ("header+random", struct.pack("<IIIi8siiiiiii", 1, 7, 0, 0, b"FUZZ\0\0\0\0",
                                                                   1, 0, 0, 2621, 0, 3276, 0), True)]
    for name, head, noisy in cases:
        fifo = os.path.join(work, "endless.fifo")
        if os.path.exists(fifo):
            os.remove(fifo)
        os.mkfifo(fifo)
        stop = threading.Event()

        def feed():
            rng = random.Random(1)
            try:
                with open(fifo, "wb") as f:
                    f.write(head)
                    chunk = bytes(65536)
                    while not stop.is_set():
                        f.write(rng.randbytes(65536) if noisy else chunk)
            except (BrokenPipeError, OSError):
                pass

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        t0 = time.monotonic()
        status, out, err, timed_out = run_process(
            [sim.path, "verify", fifo, "--dir", sim.verify_tree.path], timeout=limit)
        took = time.monotonic() - t0
        stop.set()
        try:
            # Unblock a feeder still waiting for a reader.
            fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            os.close(fd)
        except OSError:
            pass
        feeder.join(timeout=5)
        os.remove(fifo)
        if timed_out:
            v.append(Violation("verify-endless", "verify of endless input (%s, through a FIFO) did not end "
                               "within %d s" % (name, limit)))
        elif SANITIZER.search(err) or status not in (1, 2):
            v.append(Violation("verify-endless", "verify of endless input (%s) ended with status %s after %.1f s"
                               % (name, status, took)))
    return v


def bmp_pixels(path):
    data = read(path)
    if data is None or data[:2] != b"BM":
        return None
    off = struct.unpack_from("<I", data, 10)[0]
    w, h, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24:
        return None
    row = (w * 3 + 3) & ~3
    top_down = h < 0
    h = abs(h)
    pix = []
    for y in range(h):
        base = off + (y if top_down else h - 1 - y) * row
        line = data[base:base + 3 * w]
        pix.append([(line[3 * x + 2], line[3 * x + 1], line[3 * x]) for x in range(w)])
    return pix


def luminance(rgb):
    def lin(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)


# The banner's two lines: "Replay - Select key to exit" at the top left, the
# mode line 28 rows above the bottom (the HUD bar below it is left out).
BANNER_AREAS = ((0, 0, 200, 16), (0, 212, 120, 225))
READABLE_LUMINANCE = 0.18   # 4.6:1 against black
READABLE_SHARE = 0.75


def banner_readability(pix):
    """The share of the banner's black letter pixels at the edge of a letter
    that have a light pixel (relative luminance of at least 0.18) within two
    pixels; None when no letter was found."""
    edge = good = 0
    for x0, y0, x1, y1 in BANNER_AREAS:
        for y in range(y0, y1):
            for x in range(x0, x1):
                if pix[y][x] != (0, 0, 0):
                    continue
                around = [pix[j][i] for j in range(max(0, y - 2), min(240, y + 3))
                          for i in range(max(0, x - 2), min(320, x + 3)) if pix[j][i] != (0, 0, 0)]
                if not around:
                    continue
                edge += 1
                if max(luminance(p) for p in around) >= READABLE_LUMINANCE:
                    good += 1
    return good / edge if edge else None


def probe_banner(sim, work, rng, pool, tree, slow):
    """A playback from the main menu, screenshots at a few of its frames, and
    the banner's readability over whichever level picture it drew."""
    long_ones = [r for r in pool if r["length"] >= 20]
    if not long_ones:
        return [], None, None
    rec = rng.choice(long_ones)
    start = {"cfg": pack_settings(random_settings(rng)), "slots": {0: read(rec["path"])}, "entries": {}}
    tree.load(start)
    maker = ScriptMaker(rng, {})
    maker.t = 130
    maker.replay_row(0)
    fire = maker.t
    maker.tap("x", hold=1)
    frames = fire + rng.randint(2, min(300, rec["length"]))
    shot = os.path.join(work, "banner.bmp")
    if os.path.exists(shot):
        os.remove(shot)
    clock = rng.randrange(1, 1 << 32)
    res = sim.run(tree, maker.holds, frames, clock, "banner", shots=[(frames, shot)])
    v = check_process(res, "the banner probe")
    state = dict(line.split(" ", 1) for line in res["state"].splitlines() if " " in line)
    if v or state.get("GameState") not in (str(PLAYING), str(LIFE_LOST)) or res["log"][-1].get("mode") != 2:
        return v, None, None
    pix = bmp_pixels(shot)
    share = banner_readability(pix) if pix else None
    picture = state.get("backgroundNumber")
    case = {"start": start, "holds": [h.to_list() for h in maker.holds], "frames": frames, "clock": clock,
            "shot": frames}
    if share is not None and share < READABLE_SHARE:
        v.append(Violation("banner-unreadable", "over level picture %s only %.0f%% of the replay banner's letter "
                           "edges have a light pixel within two pixels" % (picture, 100 * share)))
    return v, (picture, share), case

