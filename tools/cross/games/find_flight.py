#!/usr/bin/env python3
"""Finds a flight for a game script of the cross check by trying controls.

    tools/cross/games/find_flight.py MODE CLOCK FRAMES OUT [--sim PATH] [--data DIR]

Flies MODE (classic, arcade or adrenaline) with the generators seeded from
CLOCK, 16 frames at a time: for each stretch it tries a handful of held
controls with the native velkaris-sim, looks 24 frames further, and keeps the
one that stays alive and climbs highest.  Writes the control script to OUT
(without the "# velkaris-sim:" line and the ending the game scripts add).
Every try replays the game from its start, so a 1500-frame flight takes some
minutes.  A change to the flight model changes where a script flies; the
cross check only needs the games to be the same everywhere, but a fresh
search keeps them climbing.
"""
import argparse
import os
import shutil
import subprocess
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
STRETCH, LOOK_AHEAD = 16, 24
CONTROLS = [["x"], ["x", "left"], ["x", "right"], ["x", "z", "left"], ["x", "z", "right"], ["left"]]
SPECIAL = [["x", "c"], ["x", "c", "left"], ["x", "c", "right"]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["classic", "arcade", "adrenaline"])
    parser.add_argument("clock")
    parser.add_argument("frames", type=int)
    parser.add_argument("out")
    parser.add_argument("--sim", default=os.path.join(TOP, "build", "velkaris-sim"))
    parser.add_argument("--data", default=os.path.join(TOP, "build", "data"))
    args = parser.parse_args()
    controls = CONTROLS + (SPECIAL if args.mode == "arcade" else [])
    work = tempfile.mkdtemp()
    tree = os.path.join(work, "tree")

    def play(steps, frames):
        if os.path.exists(tree):
            shutil.rmtree(tree)
        shutil.copytree(args.data, tree)
        keys = os.path.join(work, "keys")
        with open(keys, "w") as f:
            for frame, held in steps:
                f.write("%d %s\n" % (frame, " ".join(held)))
        state = os.path.join(work, "state")
        subprocess.run([args.sim, "run", "--dir", tree, "--start", args.mode, "--clock", args.clock,
                        "--keys", keys, "--frames", str(frames), "--state", state],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(state) as f:
            return dict(line.rstrip("\n").split(" ", 1) for line in f if " " in line)

    steps = []
    lives = int(play([], 2)["lives"])
    frame = 2
    try:
        while frame < args.frames:
            best = None
            for held in controls:
                s = play(steps + [(frame, held)], frame + STRETCH + LOOK_AHEAD)
                alive = int(s["lives"]) == lives and s["GameState"] == "2"
                rank = (alive, int(s["linesClimbed"]), -int(s["y"]))
                if best is None or rank > best[0]:
                    best = (rank, held)
            steps.append((frame, best[1]))
            frame += STRETCH
            s = play(steps, frame)
            if s["GameState"] not in ("2", "6", "8"):
                break
            lives = int(s["lives"])
            print(frame, " ".join(best[1]), "lives", s["lives"], "lines", s["linesClimbed"], "level", s["level"],
                  flush=True)
    finally:
        shutil.rmtree(work)
    with open(args.out, "w") as f:
        last = None
        for frame, held in steps:
            if held != last:
                f.write(("%d %s" % (frame, " ".join(held))).rstrip() + "\n")
            last = held


if __name__ == "__main__":
    main()
