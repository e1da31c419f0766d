#!/usr/bin/env python3
"""Plays many random sessions through the real game in velkaris-sim and checks
after each one what a player is promised.

    session_fuzz.py --sim PATH --data RUN_TREE [--sessions N] [--seconds S]
                    [--seed S] [--out DIR] [--jobs J] [--shrink-runs R]
                    [--twins SHARE]
    session_fuzz.py --sim PATH --data RUN_TREE --check CASE_DIR...

A session starts from a settings file of random (but loadable) values, a
random set of replay slots and high score entries (replays recorded by earlier
sessions of this run, kept in a pool) and a random control script: menu walks,
games in every mode and skill, held and released thrust and turns, the
special weapon, back and joystick button 9 at random frames (during play,
explosions, game over and playbacks), the pause menu's rows, the attract mode,
playbacks from the main menu and from the high score screen (some of them
aimed at the frames where the replayed ship is destroyed), the volume buttons,
Alt and Return, and an end at any frame.  After the session:

  replays      every live game that finished left a replay in its slot that
               verifies (velkaris-sim verify) to its score and height, whose
               playback trace equals the game's own trace line for line and
               whose header names the game's mode, skill and player;
  high scores  every new entry is a byte copy of a replay of a game that
               finished in this session and verifies to the score the table
               shows; every table is in order; a table changes only when a
               game of its mode and skill finished;
  playbacks    no playback and no attract mode wrote a replay slot or an
               entry; a playback never pauses and never turns into a live
               game; a playback that runs to its game over ends with the score
               and height its replay recorded;
  settings     Velkaris.cfg after the session is the starting one except for
               what the options menu changed: the gravity words, reserved120
               and the reserved bytes never change, playMode is saved as 1,
               skill, replay slot and name are what the options menu last
               showed (the starting ones when it was not visited), and the
               volumes change only when the options menu was visited or a
               volume button was held;
  files        every replay or entry the session wrote is 52 + 2000 k bytes
               (k >= 1); a replay left by a game that did not finish is not a
               cut-short recording;
  the process  no crash, no sanitizer report, no hang (every run has a time
               limit).
A session that holds Alt+Return chords is played a second time without them
(every such session, or the share --twins gives); both must end in the same
state, files included (the desktop's own keys never reach the game).
Besides the sessions, two probes: `verify` fed endless input through a FIFO
(zero bytes, or a replay header followed by endless random bytes) must end
within a time limit, and the replay banner must be readable over the level
picture in screenshots of playbacks (the pixels around its black letters
must be light).

A violation is shrunk (the script's key presses, the run's length and the
starting files) to a short session that still shows it, written to
OUT/<kind>/ with the files it starts from, and can be run again with --check.
Only the first violation of each kind is shrunk; the others are counted.
Exit status 0 when nothing was found, 1 when something was, 2 for bad
arguments.
"""

import argparse
import hashlib
import json
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

# Screens (GameState).
TITLE, PLAYING, GAME_OVER, LIFE_LOST, STARTING = 1, 2, 3, 6, 8
MAIN_MENU, START_MENU, OPTIONS_MENU, CONTROLS = 9, 10, 11, 12
ENTER_NAME, HIGH_SCORES = 15, 16
IN_GAME = (PLAYING, LIFE_LOST)

HEADER_SIZE = 52
BLOCK_SIZE = 2000
SETTINGS = "Velkaris.cfg"
SETTINGS_SIZE = 132
MODE_CODES = ("cl", "ar", "ad")
SKILL_CODES = ("e", "h")
TABLES = [(m, s) for m in (1, 2, 3) for s in (0, 1)]
STATIC = ("Images", "bscript", "font", "music", "musicdir.cfg", "sounds")

# The settings record: (name, struct format, offset).
FIELDS = [
    ("linesClimbed", "<i", 0), ("level", "<i", 4), ("timeLeft", "<i", 8), ("lives", "<i", 12),
    ("reserved16", "16s", 16), ("score", "<I", 32), ("gameMode", "<i", 36),
    ("thrustColourRange", "<H", 40), ("shipColour", "<h", 42), ("skillLevel", "<i", 44),
    ("sfxVolume", "<h", 48), ("musicVolume", "<h", 50), ("playMode", "<i", 52),
    ("recordSlot", "<i", 56), ("maxSpeed", "<i", 60), ("playerName", "12s", 64),
    ("particleGravityX", "<i", 76), ("particleGravityY", "<i", 80), ("shipGravityX", "<i", 84),
    ("shipGravityY", "<i", 88), ("reserved92", "28s", 92), ("reserved120", "<i", 120),
    ("specialMode", "<i", 124), ("specialCharges", "<i", 128),
]
# Settings no session may change, whatever it does.
FIXED_FIELDS = ("particleGravityX", "particleGravityY", "shipGravityX", "shipGravityY",
                "reserved16", "reserved92", "reserved120")

# Controls, as velkaris-sim's scripts name them (the console's map: the sim
# runs under SDL's dummy driver).
THRUST = ("x", "x", "x", "left_ctrl", "tab", "joy15", "joy13", "joy10")
LEFT = ("left", "left", "joy2", "joy1")
RIGHT = ("right", "right", "joy6", "joy5")
FINE = ("z", "left_shift", "joy11")
SPECIAL = ("c", "space", "joy14")
UP = ("up", "up", "joy0")
DOWN = ("down", "down", "joy4")
BACK = ("return", "escape", "joy9")
VOLUME_UP, VOLUME_DOWN = "joy16", "joy17"
ALT, RETURN = "left_alt", "return"

# Which kind a session showing several is shrunk for: the closest to a
# cause first.
KIND_ORDER = ("crash", "sanitizer", "hang", "pause-in-playback", "playback-turned-live", "alt-return",
              "trace-mismatch", "replay-verify", "slot-written", "table-written", "entry-not-a-game",
              "playback-result", "settings-quit-in-playback", "settings-after-paused-playback",
              "settings-after-playback-turned-live", "settings", "unfinished-recording", "cut-short")

SANITIZER = re.compile(r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|"
                       r"UndefinedBehaviorSanitizer|Segmentation fault|Aborted")


# --------------------------------------------------------------------------
# Files


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except (FileNotFoundError, IsADirectoryError):
        return None


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def digest(data):
    return hashlib.sha1(data).hexdigest()[:16]


def unpack_settings(data):
    out = {}
    for name, fmt, off in FIELDS:
        out[name] = struct.unpack_from(fmt, data, off)[0]
    return out


def pack_settings(values):
    data = bytearray(SETTINGS_SIZE)
    for name, fmt, off in FIELDS:
        struct.pack_into(fmt, data, off, values[name])
    return bytes(data)


def header(data):
    """(score, height, name, mode, skill) of a replay, or None."""
    if data is None or len(data) < HEADER_SIZE:
        return None
    score, height = struct.unpack_from("<Ii", data, 8)
    mode, skill = struct.unpack_from("<ii", data, 24)
    return score, height, data[16:24], mode, skill


def whole_length(data):
    return len(data) >= HEADER_SIZE + BLOCK_SIZE and (len(data) - HEADER_SIZE) % BLOCK_SIZE == 0


def entry_name(mode, skill, rank):
    return "%s%s%02d" % (MODE_CODES[mode - 1], SKILL_CODES[skill], rank)


# --------------------------------------------------------------------------
# Control scripts: a list of holds, each a key held over frames [start, end).


class Hold:
    __slots__ = ("key", "start", "end", "chord")

    def __init__(self, key, start, end, chord=0):
        self.key, self.start, self.end, self.chord = key, start, end, chord

    def to_list(self):
        return [self.key, self.start, self.end, self.chord]


def script_text(holds):
    """The velkaris-sim script of a list of holds: a line at every frame where
    the held set changes."""
    edges = sorted({h.start for h in holds} | {h.end for h in holds})
    lines = []
    for f in edges:
        keys = sorted({h.key for h in holds if h.start <= f < h.end})
        lines.append(" ".join([str(f)] + keys))
    return "\n".join(lines) + "\n"


def without_chords(holds):
    return [h for h in holds if not h.chord]


def chords_sound(holds):
    """True when every Alt+Return chord stands alone: no other Alt or Return
    is held in it or within a frame of it, so that taking it out takes out
    exactly what the desktop layer keeps from the game."""
    spans = [(h.start, h.end) for h in holds if h.chord]
    for h in holds:
        if h.chord or h.key not in (ALT, RETURN, "right_alt"):
            continue
        for s, e in spans:
            if h.start <= e and h.end >= s:
                return False
    return True


class ScriptMaker:
    """Draws a plausible session script.  The game is not watched while the
    script is drawn, so a menu walk assumes where the cursor stands; when the
    assumption is wrong the walk does something else, which is also a
    session."""

    def __init__(self, rng, pool_slots):
        self.rng = rng
        self.holds = []
        self.t = 1
        self.chords = 0
        self.pool_slots = pool_slots  # slot -> pool record of the replay placed there

    def hold(self, keys, length, chord=0):
        for k in keys:
            self.holds.append(Hold(k, self.t, self.t + length, chord))

    def tap(self, *keys, hold=None, gap=None):
        r = self.rng
        length = hold if hold is not None else r.choice((1, 2, 3, 4, 6))
        self.hold(keys, length)
        self.t += length + (gap if gap is not None else r.randint(2, 8))

    def wait(self, n):
        self.t += n

    def chord(self):
        """Alt+Return, both down and up in the same frames."""
        self.chords += 1
        length = self.rng.randint(1, 8)
        self.t += 2
        self.hold((ALT, RETURN), length, chord=self.chords)
        self.t += length + 2

    # Menus ------------------------------------------------------------

    def walk(self, n):
        r = self.rng
        for _ in range(n):
            roll = r.random()
            if roll < 0.05:
                self.chord()
            elif roll < 0.12:
                # Fire and a cursor move in the same frame.
                self.tap(r.choice(THRUST), r.choice(UP + DOWN))
            else:
                self.tap(r.choice((r.choice(UP), r.choice(DOWN), "left", "right", r.choice(THRUST),
                                   r.choice(BACK), VOLUME_UP, VOLUME_DOWN)))

    def start_game(self, mode=None):
        r = self.rng
        self.tap(r.choice(THRUST))            # main menu row 0: the start-game menu
        if mode is None:
            mode = r.randrange(3)
        for i in range(mode):
            if i == mode - 1 and r.random() < 0.25:
                self.tap(r.choice(DOWN), r.choice(THRUST))  # the last move and fire together
                return
            self.tap(r.choice(DOWN))
        if r.random() < 0.15:
            self.tap(r.choice(THRUST), r.choice(UP + DOWN))
        else:
            self.tap(r.choice(THRUST))

    def options(self):
        r = self.rng
        self.tap("down")
        self.tap(r.choice(THRUST))
        row = 0
        for _ in range(r.randint(1, 10)):
            roll = r.random()
            if roll < 0.3:
                self.tap(r.choice(("left", "right")), hold=r.randint(1, 40))
            elif roll < 0.6:
                self.tap("down")
                row = (row + 1) % 6
            elif roll < 0.75:
                self.tap("up")
                row = (row - 1) % 6
            elif roll < 0.85 and row == 4:
                self.tap(r.choice(THRUST))    # the name keyboard
                for _ in range(r.randint(1, 8)):
                    self.tap(r.choice(("left", "right", "up", "down", "x", "x")))
                if r.random() < 0.5:
                    self.tap(r.choice(BACK))  # back leaves for the main menu
                    return
                for _ in range(4):
                    self.tap("down")
                for _ in range(9):
                    self.tap("right")
                self.tap("x")                 # OK, back to the options
                row = 0
            else:
                self.walk(1)
        while row != 5:
            self.tap("down")
            row = (row + 1) % 6
        self.tap(r.choice(THRUST))

    def hiscores(self):
        r = self.rng
        for _ in range(3):
            self.tap("down")
        self.tap(r.choice(THRUST))
        for _ in range(r.randint(0, 6)):
            self.tap(r.choice(("left", "right", "right", "up", "down")))
        if r.random() < 0.7:
            self.tap(r.choice(THRUST))        # an entry's playback, or back on row 6
            self.watch(r.randint(50, 1500))
        else:
            self.tap(r.choice(BACK))

    def replay_row(self, slot):
        for _ in range(4):
            self.tap("down")
        for _ in range(slot):
            self.tap("right")

    def playback(self):
        r = self.rng
        self.replay_row(r.randrange(10))
        self.tap(r.choice(THRUST))
        self.watch(r.randint(20, 2500))

    def aimed_playback(self):
        """A playback of a pool replay whose ship is destroyed at known frames,
        with back or button 9 at those frames: the playback step and the
        frame loop's pause check meet there.  Only right after the title,
        where the menu's state is known."""
        r = self.rng
        placed = sorted(self.pool_slots.items(), key=lambda x: x[0])
        with_lives = [(slot, rec) for slot, rec in placed if any(d for _, d in rec["losses"])]
        slot, rec = r.choice(with_lives if with_lives and r.random() < 0.7 else placed)
        self.replay_row(slot)
        fire = self.t
        self.tap(r.choice(THRUST), hold=1, gap=0)
        # The playback's first frame of play is the one after the press.
        losses = rec["losses"]
        lives_after = [(k, d) for k, d in losses if d]
        if lives_after and r.random() < 0.5:
            # Button 9 held from the explosion into the next life.
            k, lasted = r.choice(lives_after)
            self.t = fire + k + r.randint(1, max(1, lasted - 1))
            self.tap("joy9", hold=fire + k + lasted - self.t + r.randint(1, 120))
            self.pause_menu()
        elif losses:
            # Back in a frame close to the one where the ship is destroyed.
            k, _ = r.choice(losses)
            self.t = fire + k + r.randint(-2, 2)
            self.tap(r.choice(BACK), hold=r.choice((1, 1, 2)))
        else:
            self.t = fire + r.randint(1, rec["length"])
            self.tap(r.choice(BACK + ("joy9",)), hold=r.randint(1, 100))
        self.watch(r.randint(0, 600))

    def watch(self, n):
        """Frames of a playback or game over with random backs, button 9 and
        volume presses."""
        r = self.rng
        end = self.t + n
        while self.t < end:
            roll = r.random()
            if roll < 0.15:
                self.tap(r.choice(BACK + ("joy9",)), hold=r.randint(1, 200))
            elif roll < 0.25:
                self.tap(r.choice((VOLUME_UP, VOLUME_DOWN)), hold=r.randint(1, 30))
            elif roll < 0.28:
                self.tap(VOLUME_UP, VOLUME_DOWN)
            elif roll < 0.33:
                self.chord()
            else:
                self.wait(r.randint(20, 400))

    # Play -------------------------------------------------------------

    def pause_menu(self):
        r = self.rng
        for _ in range(r.randint(0, 4)):
            self.tap(r.choice(UP + DOWN))
        roll = r.random()
        if roll < 0.15:
            self.chord()
        elif roll < 0.35:
            self.tap(ALT)
        elif roll < 0.9:
            self.tap(r.choice(THRUST))

    def fly(self, n):
        r = self.rng
        end = self.t + n
        while self.t < end:
            length = r.randint(3, 120)
            keys = []
            if r.random() < 0.6:
                keys.append(r.choice(THRUST))
            if r.random() < 0.5:
                keys.append(r.choice(LEFT + RIGHT))
            if r.random() < 0.15:
                keys.append(r.choice(FINE))
            self.hold(keys, length)
            roll = r.random()
            if roll < 0.1:
                self.hold((r.choice(SPECIAL),), r.randint(1, 5))
            elif roll < 0.16:
                at = self.t + r.randrange(length)
                self.holds.append(Hold(r.choice(BACK + ("joy9",)), at, at + r.randint(1, 90)))
            elif roll < 0.2:
                self.holds.append(Hold(r.choice((VOLUME_UP, VOLUME_DOWN)), self.t, self.t + r.randint(1, 20)))
            self.t += length
            roll = r.random()
            if roll < 0.06:
                self.tap(r.choice(BACK))
                self.pause_menu()
            elif roll < 0.09:
                self.chord()

    def crash(self):
        """Into the side wall or the rock: games end soon."""
        r = self.rng
        self.hold((r.choice(RIGHT + LEFT),), r.randint(4, 12))
        self.t += r.randint(4, 12)
        self.hold((r.choice(THRUST),), r.randint(100, 400))
        self.t += r.randint(20, 400)

    def live_game(self):
        r = self.rng
        self.start_game()
        for _ in range(r.randint(1, 4)):
            self.fly(r.randint(50, 700))
            if r.random() < 0.6:
                self.crash()
        self.watch(r.randint(0, 300))
        if r.random() < 0.5:
            self.tap(r.choice(THRUST))        # leave the game over or the table
            if r.random() < 0.5:
                self.tap(r.choice(BACK))

    def session(self, frames_hint):
        r = self.rng
        if r.random() < 0.1:
            self.walk(r.randint(1, 4))        # keys during the title
        self.t = max(self.t, 127 + r.randint(0, 8))
        if self.pool_slots and r.random() < 0.5:
            self.aimed_playback()
        while self.t < frames_hint:
            roll = r.random()
            if roll < 0.35:
                self.live_game()
            elif roll < 0.5:
                self.playback()
            elif roll < 0.6:
                self.options()
            elif roll < 0.7:
                self.hiscores()
            elif roll < 0.77:
                self.wait(r.randint(1000, 1400))  # the attract mode
                self.watch(r.randint(0, 1500))
            elif roll < 0.8:
                for _ in range(7):
                    self.tap("down")
                self.tap(r.choice(THRUST))    # Quit
            else:
                self.walk(r.randint(1, 8))
            if r.random() < 0.5:
                self.tap(r.choice(BACK))      # back towards the main menu
        return self.holds


# --------------------------------------------------------------------------
# Running the game


class Tree:
    """A run tree of its own: the staged data linked, the player's files
    real."""

    def __init__(self, path, data):
        self.path = path
        if os.path.exists(path):
            shutil.rmtree(path)
        os.makedirs(path)
        for name in STATIC:
            src = os.path.join(data, name)
            if os.path.exists(src):
                os.symlink(src, os.path.join(path, name))

    def clear(self):
        for name in os.listdir(self.path):
            if name in STATIC:
                continue
            p = os.path.join(self.path, name)
            if os.path.isdir(p) and not os.path.islink(p):
                shutil.rmtree(p)
            else:
                os.remove(p)

    def load(self, start):
        """Puts the starting files of a session in place."""
        self.clear()
        write(os.path.join(self.path, SETTINGS), start["cfg"])
        for slot, data in start["slots"].items():
            write(os.path.join(self.path, "replay%d" % int(slot)), data)
        os.makedirs(os.path.join(self.path, "HiScore"))
        for name, data in start["entries"].items():
            write(os.path.join(self.path, "HiScore", name), data)

    def files(self):
        out = {"cfg": read(os.path.join(self.path, SETTINGS)), "slots": {}, "entries": {}}
        for slot in range(10):
            data = read(os.path.join(self.path, "replay%d" % slot))
            if data is not None:
                out["slots"][slot] = data
        hi = os.path.join(self.path, "HiScore")
        if os.path.isdir(hi):
            for name in sorted(os.listdir(hi)):
                data = read(os.path.join(hi, name))
                if data is not None:
                    out["entries"][name] = data
        return out


def run_process(command, timeout, env=None):
    """(status, stdout, stderr, timed_out).  A run past its time limit is
    killed with its process group (it is ours alone)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(command, stdout=out, stderr=err, env=env, start_new_session=True)
        timed_out = False
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        out.seek(0)
        err.seek(0)
        return (proc.returncode, out.read().decode(errors="replace"), err.read().decode(errors="replace"),
                timed_out)


def parse_log(text):
    lines = []
    for raw in text.splitlines():
        fields = {}
        words = raw.split()
        if words and words[0] == "end":
            fields["end"] = True
            words = words[1:]
        for w in words:
            k, _, v = w.partition("=")
            fields[k] = v if k in ("name", "file") else int(v)
        lines.append(fields)
    return lines


def parse_trace(text):
    """The trace cut into games: each a list of lines, numbered from 1."""
    segments = []
    for line in text.splitlines():
        if line.startswith("1 "):
            segments.append([])
        if segments:
            segments[-1].append(line)
    return segments


class Game:
    def __init__(self, first):
        self.start = first
        self.lines = [first]
        self.end = None            # the first line after the game, or None
        self.trace = None


def games_of(log):
    games = []
    prev = None
    for line in log:
        in_game = line["state"] in IN_GAME
        was = prev is not None and prev["state"] in IN_GAME
        if in_game and not was:
            games.append(Game(line))
        elif in_game:
            games[-1].lines.append(line)
        elif was:
            games[-1].end = line
        prev = line
    return games


def finished(game):
    """A game that ran out of lives (not abandoned, not cut off)."""
    last = game.lines[-1]
    return (game.end is not None and last["state"] == LIFE_LOST and not last["paused"]
            and game.end["state"] in (GAME_OVER, HIGH_SCORES))


class Sim:
    def __init__(self, path, data, work, slow):
        self.path = path
        self.data = data
        self.work = work
        self.slow = slow
        self.verify_tree = Tree(os.path.join(work, "verify"), data)
        os.makedirs(os.path.join(self.verify_tree.path, "HiScore"), exist_ok=True)
        self.verified = {}         # digest -> (status, fields, trace lines, stderr, timed_out)

    def run(self, tree, holds, frames, clock, tag, shots=()):
        keys = os.path.join(self.work, tag + ".keys")
        with open(keys, "w") as f:
            f.write(script_text(holds))
        paths = {k: os.path.join(self.work, "%s.%s" % (tag, k)) for k in ("trace", "log", "state")}
        command = [self.path, "run", "--dir", tree.path, "--keys", keys, "--frames", str(frames),
                   "--clock", str(clock), "--trace", paths["trace"], "--log", paths["log"],
                   "--state", paths["state"]]
        for frame, path in shots:
            command += ["--shot", "%d:%s" % (frame, path)]
        for p in paths.values():
            if os.path.exists(p):
                os.remove(p)
        status, out, err, timed_out = run_process(command, timeout=self.slow * (30 + frames / 400.0))
        res = {"status": status, "stderr": err, "timed_out": timed_out}
        res["log"] = parse_log((read(paths["log"]) or b"").decode(errors="replace"))
        res["trace"] = parse_trace((read(paths["trace"]) or b"").decode(errors="replace"))
        res["state"] = (read(paths["state"]) or b"").decode(errors="replace")
        res["files"] = tree.files()
        return res

    def verify(self, data):
        key = digest(data)
        if key in self.verified:
            return self.verified[key]
        path = os.path.join(self.work, "verify.replay")
        trace = os.path.join(self.work, "verify.trace")
        write(path, data)
        if os.path.exists(trace):
            os.remove(trace)
        status, out, err, timed_out = run_process(
            [self.path, "verify", path, "--dir", self.verify_tree.path, "--trace", trace],
            timeout=self.slow * (30 + len(data) / 4.0 / 400.0))
        fields = {}
        for line in out.splitlines():
            k, _, v = line.partition(" ")
            fields[k] = v
        lines = (read(trace) or b"").decode(errors="replace").splitlines()
        result = (status, fields, lines, err, timed_out)
        if len(self.verified) > 4000:
            self.verified.clear()
        self.verified[key] = result
        return result


# --------------------------------------------------------------------------
# The checks


class Violation:
    def __init__(self, kind, message):
        self.kind, self.message = kind, message

    def __repr__(self):
        return "%s: %s" % (self.kind, self.message)


def check_process(res, what="the session"):
    v = []
    if res["timed_out"]:
        v.append(Violation("hang", "%s did not end within its time limit" % what))
    elif SANITIZER.search(res["stderr"]):
        first = next(line for line in res["stderr"].splitlines() if SANITIZER.search(line))
        v.append(Violation("sanitizer", "%s: %s" % (what, first.strip())))
    elif res["status"] != 0:
        v.append(Violation("crash", "%s ended with status %s" % (what, res["status"])))
    return v


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return "line %d: recorded '%s', played back '%s'" % (i + 1, x, y)
    if len(a) != len(b):
        return "the recording has %d lines, the playback %d" % (len(a), len(b))
    return None


def check_replay(sim, data, game, what):
    """A finished live game's replay: whole, its header the game's, verifying
    to its result with the game's own trace."""
    v = []
    if not whole_length(data):
        v.append(Violation("cut-short", "%s is %d bytes, not 52 + 2000 k" % (what, len(data))))
    h = header(data)
    end = game.end
    start = game.start
    if h is None:
        return v
    score, height, name, mode, skill = h
    if (score, height) != (end["score"], end["height"]):
        v.append(Violation("replay-header", "%s records score %d height %d; the game (from frame %d) ended "
                           "with %d, %d" % (what, score, height, start["frame"], end["score"], end["height"])))
    if (mode, skill) != (start["gameMode"], start["skill"]) or name != bytes.fromhex(start["name"])[:8]:
        v.append(Violation("replay-header", "%s names mode %d skill %d player %r; the game was mode %d skill %d "
                           "player %r" % (what, mode, skill, name, start["gameMode"], start["skill"],
                                          bytes.fromhex(start["name"])[:8])))
    status, fields, lines, err, timed_out = sim.verify(data)
    if timed_out:
        v.append(Violation("hang", "verify of %s did not end" % what))
        return v
    if SANITIZER.search(err):
        v.append(Violation("sanitizer", "verify of %s: sanitizer report" % what))
    if status != 0:
        v.append(Violation("replay-verify", "%s does not verify (status %s): replayed score %s height %s, "
                           "recorded %s, %s" % (what, status, fields.get("replayedScore"),
                                                fields.get("replayedHeight"), fields.get("recordedScore"),
                                                fields.get("recordedHeight"))))
    elif fields.get("frames") != fields.get("recordedFrames"):
        v.append(Violation("replay-frames", "%s: %s frames played, %s recorded"
                           % (what, fields.get("frames"), fields.get("recordedFrames"))))
    if game.trace is not None:
        diff = first_difference(game.trace, lines)
        if diff:
            v.append(Violation("trace-mismatch", "%s (game from frame %d): %s" % (what, start["frame"], diff)))
    return v


def check_session(sim, start, res, holds, known):
    """Every violation the session shows.  known maps replay digests to the
    (score, height) their playbacks end with."""
    v = check_process(res)
    log = res["log"]
    if not log:
        if not v:
            v.append(Violation("crash", "no state log"))
        return v
    games = games_of(log)
    with_trace = [g for g in games if (g.end or g.lines[-1])["traced"] > 0]
    if len(with_trace) == len(res["trace"]):
        for g, seg in zip(with_trace, res["trace"]):
            g.trace = seg
    final = res["files"]
    cfg0 = unpack_settings(start["cfg"])

    # Playbacks: never paused, never live, and a playback that runs to its
    # game over ends as its replay did.
    slot_written = {}    # slot -> frame of the last finished live game recorded into it
    tables_changed_at = None
    for g in games:
        if g.start["mode"] == 2:
            for line in g.lines:
                if line["paused"] and line["mode"] == 2:
                    v.append(Violation("pause-in-playback", "the pause menu opened in the playback of %s at "
                                       "frame %d" % (g.start.get("file"), line["frame"])))
                    break
            for line in g.lines + ([g.end] if g.end else []):
                if line["state"] in IN_GAME and line["mode"] != 2:
                    v.append(Violation("playback-turned-live", "the playback of %s (from frame %d) went on as a "
                                       "game with playMode %d at frame %d" % (g.start.get("file"), g.start["frame"],
                                                                            line["mode"], line["frame"])))
                    break
            if finished_playback(g):
                expect = playback_expectation(g, start, known, slot_written, tables_changed_at)
                got = (g.end["score"], g.end["height"])
                if expect is not None and got != expect:
                    v.append(Violation("playback-result", "the playback of %s (from frame %d) ended with score %d "
                                       "height %d; the replay recorded %d, %d"
                                       % (g.start.get("file"), g.start["frame"], got[0], got[1], expect[0],
                                          expect[1])))
        elif g.start["mode"] == 1 and finished(g):
            slot_written[g.start["slot"]] = g.start["frame"]
            if tables_changed_at is None:
                tables_changed_at = g.start["frame"]

    # Replay slots.
    live = [g for g in games if g.start["mode"] == 1]
    for slot in range(10):
        before, after = start["slots"].get(slot), final["slots"].get(slot)
        mine = [g for g in live if g.start["slot"] == slot]
        what = "replay%d" % slot
        if not mine:
            if after != before:
                v.append(Violation("slot-written", "%s changed (%s -> %s bytes), but no live game was recorded "
                                   "into it" % (what, size(before), size(after))))
            continue
        last = mine[-1]
        done = [g for g in mine if finished(g)]
        if finished(last):
            if after is None:
                v.append(Violation("replay-missing", "%s is gone after its game finished" % what))
            else:
                v.extend(check_replay(sim, after, last, what))
            continue
        # The last game did not finish: the slot holds what it held before
        # (the starting file or the last finished game's replay) or nothing.
        if after is None or after == before:
            continue
        h = header(after)
        if done and h is not None and (h[0], h[1]) == (done[-1].end["score"], done[-1].end["height"]) \
                and whole_length(after):
            v.extend(check_replay(sim, after, done[-1], what))
            continue
        v.append(Violation("unfinished-recording", "%s holds %d bytes of a recording that did not finish (the "
                           "game from frame %d%s)" % (what, len(after), last.start["frame"],
                                                       ", cut off by the end of the run" if last.end is None
                                                       else ", abandoned")))
        if not (len(after) - HEADER_SIZE) % BLOCK_SIZE == 0:
            v.append(Violation("cut-short", "%s is %d bytes, not 52 + 2000 k" % (what, len(after))))

    # High score tables.
    finished_live = [g for g in live if finished(g)]
    for mode, skill in TABLES:
        names = [entry_name(mode, skill, r) for r in range(1, 6)]
        before = [start["entries"].get(n) for n in names]
        after = [final["entries"].get(n) for n in names]
        label = "table %s%s" % (MODE_CODES[mode - 1], SKILL_CODES[skill])
        games_here = [g for g in finished_live if (g.start["gameMode"], g.start["skill"]) == (mode, skill)]
        if not games_here and after != before:
            v.append(Violation("table-written", "%s changed though no live game of its mode and skill finished" % label))
        scores = []
        for rank, data in enumerate(after, start=1):
            if data is None:
                continue
            h = header(data)
            scores.append((rank, h[0] if h else -1))
            if data in before:
                continue
            what = "HiScore/%s" % names[rank - 1]
            if not whole_length(data):
                v.append(Violation("cut-short", "%s is %d bytes, not 52 + 2000 k" % (what, len(data))))
            match = [g for g in games_here if h is not None and (g.end["score"], g.end["height"]) == (h[0], h[1])]
            if not match:
                v.append(Violation("entry-not-a-game", "%s (score %s) is not the replay of a game that finished in "
                                   "this session" % (what, h[0] if h else "?")))
                status, fields, _, _, _ = sim.verify(data)
                if status != 0:
                    v.append(Violation("entry-verify", "%s does not verify: replayed %s, table shows %s"
                                       % (what, fields.get("replayedScore"), fields.get("recordedScore"))))
            else:
                # Games with the same result: the entry is the replay of one
                # of them, the one whose checks it passes.
                found = [check_replay(sim, data, g, what) for g in reversed(match)]
                v.extend(min(found, key=len))
        for (r1, s1), (r2, s2) in zip(scores, scores[1:]):
            if s2 > s1:
                v.append(Violation("table-order", "%s: rank %d scores %d, above rank %d's %d" % (label, r2, s2, r1, s1)))

    # The player's settings.  What went wrong with them is told apart by
    # what the session did last, so that each way is found and shrunk apart.
    wrong = check_settings(start, final, log, holds, cfg0, res)
    if wrong:
        if log[-1]["mode"] == 2:
            kind = "settings-quit-in-playback"
        elif any(x.kind == "pause-in-playback" for x in v):
            kind = "settings-after-paused-playback"
        elif any(x.kind in ("playback-turned-live", "slot-written") for x in v):
            kind = "settings-after-playback-turned-live"
        else:
            kind = "settings"
        for x in wrong:
            x.kind = kind
    v.extend(wrong)
    return v


def finished_playback(g):
    last = g.lines[-1]
    return (g.end is not None and last["state"] == LIFE_LOST and not last["paused"] and last["mode"] == 2
            and g.end["state"] == GAME_OVER)


def playback_expectation(g, start, known, slot_written, tables_changed_at):
    """The result the replay being played back recorded, when its content is
    one this fuzzer knows to be good; None when it cannot tell."""
    name = g.start.get("file", "")
    m = re.fullmatch(r"replay(\d)", name)
    if m:
        slot = int(m.group(1))
        if slot in slot_written:
            return None   # checked with the slot's replay
        data = start["slots"].get(slot)
    elif name.startswith("HiScore/"):
        if tables_changed_at is not None:
            return None
        data = start["entries"].get(name[len("HiScore/"):])
    else:
        return None
    if data is None:
        return None
    return known.get(digest(data))


def size(data):
    return "none" if data is None else "%d" % len(data)


def check_settings(start, final, log, holds, cfg0, res):
    v = []
    data = final["cfg"]
    if res["timed_out"] or res["status"] != 0:
        return v
    if data is None or len(data) != SETTINGS_SIZE:
        return [Violation("settings", "Velkaris.cfg is %s bytes after the session" % size(data))]
    cfg = unpack_settings(data)
    for name in FIXED_FIELDS:
        if cfg[name] != cfg0[name]:
            v.append(Violation("settings", "%s was saved as %r; the player's is %r" % (name, cfg[name], cfg0[name])))
    if cfg["playMode"] != 1:
        v.append(Violation("settings", "playMode was saved as %d, not 1" % cfg["playMode"]))
    visits = [i for i, line in enumerate(log) if line["state"] in (OPTIONS_MENU, ENTER_NAME) and not line.get("end")]
    if visits:
        i = visits[-1]
        chosen = log[i + 1] if i + 1 < len(log) else log[i]
        expect = {"skillLevel": chosen["skill"], "recordSlot": chosen["slot"],
                  "playerName": bytes.fromhex(chosen["name"])}
    else:
        expect = {k: cfg0[k] for k in ("skillLevel", "recordSlot", "playerName")}
    for name, value in expect.items():
        if cfg[name] != value:
            v.append(Violation("settings", "%s was saved as %r; %s %r" % (
                name, cfg[name], "the options menu last showed" if visits else "the player's is", value)))
    volume_keys = any(h.key in (VOLUME_UP, VOLUME_DOWN) for h in holds)
    for name in ("sfxVolume", "musicVolume"):
        if not 0 <= cfg[name] <= 128:
            v.append(Violation("settings", "%s was saved as %d" % (name, cfg[name])))
        elif not visits and not volume_keys and cfg[name] != cfg0[name]:
            v.append(Violation("settings", "%s was saved as %d; nothing changed the player's %d"
                               % (name, cfg[name], cfg0[name])))
    return v


def compare_runs(a, b):
    """Where two runs of the same session differ, or None."""
    if a["state"] != b["state"]:
        for x, y in zip(a["state"].splitlines(), b["state"].splitlines()):
            if x != y:
                return "the final state differs: '%s' with the chords, '%s' without" % (x, y)
        return "the final state differs"
    fa, fb = a["files"], b["files"]
    if fa["cfg"] != fb["cfg"]:
        return "Velkaris.cfg differs"
    for kind in ("slots", "entries"):
        for k in sorted(set(fa[kind]) | set(fb[kind]), key=str):
            if fa[kind].get(k) != fb[kind].get(k):
                return "%s %s differs" % (kind, k)
    if a["log"] != b["log"]:
        for x, y in zip(a["log"], b["log"]):
            if x != y:
                return "the state log differs from frame %s on" % min(x.get("frame", 0), y.get("frame", 0))
        return "the state log differs"
    return None


# --------------------------------------------------------------------------
# Probes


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


# --------------------------------------------------------------------------
# Sessions


def random_settings(rng):
    s = {name: 0 for name, _, _ in FIELDS}
    s["linesClimbed"] = rng.randrange(0, 5000)
    s["level"] = rng.randrange(0, 30)
    s["timeLeft"] = rng.randrange(0, 100)
    s["lives"] = rng.randrange(0, 4)
    s["reserved16"] = bytes(16) if rng.random() < 0.5 else rng.randbytes(16)
    s["score"] = rng.randrange(0, 1 << 20)
    s["gameMode"] = rng.randrange(0, 4)
    s["thrustColourRange"] = rng.randrange(8)
    s["shipColour"] = rng.randrange(-32768, 32768)
    s["skillLevel"] = rng.randrange(2)
    s["sfxVolume"] = rng.choice((0, 64, 128, rng.randrange(129)))
    s["musicVolume"] = rng.choice((0, 64, 128, rng.randrange(129)))
    s["playMode"] = rng.randrange(3)
    s["recordSlot"] = rng.randrange(10)
    s["maxSpeed"] = rng.randrange(0, 1 << 18)
    name = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ- ") for _ in range(rng.randint(0, 8)))
    tail = bytes(12 - len(name)) if rng.random() < 0.8 else b"\0" + rng.randbytes(11 - len(name))
    s["playerName"] = name.encode() + tail
    roll = rng.random()
    if roll < 0.5:
        g = (0, 2621, 0, 3276)
    elif roll < 0.9:
        g = tuple(rng.randint(-4000, 6000) for _ in range(4))
    else:
        g = tuple(rng.randrange(-(1 << 31), 1 << 31) for _ in range(4))
    s["particleGravityX"], s["particleGravityY"], s["shipGravityX"], s["shipGravityY"] = g
    s["reserved92"] = bytes(28) if rng.random() < 0.5 else rng.randbytes(28)
    s["reserved120"] = rng.choice((0, rng.randrange(-(1 << 31), 1 << 31)))
    s["specialMode"] = rng.choice((0, 2))
    s["specialCharges"] = rng.randrange(4)
    return s


class Pool:
    """Replays recorded and checked by earlier sessions."""

    def __init__(self, path, limit=80):
        self.path = path
        self.limit = limit
        self.records = []
        self.known = {}            # digest -> (score, height)
        os.makedirs(path, exist_ok=True)

    def add(self, data, losses, length):
        key = digest(data)
        if key in self.known:
            return
        h = header(data)
        path = os.path.join(self.path, key)
        write(path, data)
        rec = {"path": path, "digest": key, "score": h[0], "height": h[1], "mode": h[3], "skill": h[4],
               "losses": losses, "length": length}
        self.known[key] = (h[0], h[1])
        if len(self.records) >= self.limit:
            self.records.pop(0)
        self.records.append(rec)

    def start(self, rng):
        """Starting files: random settings, random slots, ordered tables."""
        start = {"cfg": pack_settings(random_settings(rng)), "slots": {}, "entries": {}}
        placed = {}
        if self.records:
            for slot in range(10):
                if rng.random() < 0.5:
                    rec = rng.choice(self.records)
                    start["slots"][slot] = read(rec["path"])
                    placed[slot] = rec
            for mode, skill in TABLES:
                here = [r for r in self.records if (r["mode"], r["skill"]) == (mode, skill)]
                picked = rng.sample(here, rng.randint(0, min(5, len(here))))
                picked.sort(key=lambda r: -r["score"])
                for rank, rec in enumerate(picked, start=1):
                    start["entries"][entry_name(mode, skill, rank)] = read(rec["path"])
        if rng.random() < 0.05:
            # A damaged file in a slot: any content is refused or played.
            slot = rng.randrange(10)
            junk = rng.choice((rng.randbytes(rng.randrange(0, 200)),
                               (start["slots"].get(slot) or bytes(52))[:rng.randrange(1, 2100)]))
            start["slots"][slot] = junk
            placed.pop(slot, None)
        return start, placed

    def harvest(self, sim, res):
        """The replays left in their slots by finished live games, each one
        that passes every check of a replay (whatever else the session
        showed)."""
        every = games_of(res["log"])
        games = [g for g in every if g.start["mode"] == 1]
        with_trace = [g for g in every if (g.end or g.lines[-1])["traced"] > 0]
        if len(with_trace) == len(res["trace"]):
            for g, seg in zip(with_trace, res["trace"]):
                g.trace = seg
        for slot in range(10):
            mine = [g for g in games if g.start["slot"] == slot]
            data = res["files"]["slots"].get(slot)
            if not mine or not finished(mine[-1]) or data is None or mine[-1].trace is None:
                continue
            g = mine[-1]
            if g.lines[-1]["traced"] > 0 and not check_replay(sim, data, g, "replay%d" % slot):
                self.add(data, losses_of(g), g.lines[-1]["traced"])


def losses_of(game):
    """The frames of play (numbered from 1) in which the ship was destroyed,
    each with the number of frames its explosion lasted before the next
    life began (None for the last life, or when the game was paused)."""
    lines = game.lines + [game.end]
    out = []
    for i, line in enumerate(lines[1:-1], start=1):
        if lines[i - 1]["state"] == PLAYING and line["state"] == LIFE_LOST:
            nxt = lines[i + 1]
            lasted = nxt["frame"] - line["frame"] if (nxt["state"] == PLAYING and not line["paused"]
                                                      and not nxt["paused"]) else None
            out.append((line["traced"], lasted))
    return out


def session_start_data(start):
    return {"cfg": start["cfg"], "slots": dict(start["slots"]), "entries": dict(start["entries"])}


def play(sim, tree, case, tag, known, twin=True):
    """Runs a session (and, with chords and twin, its twin without them);
    returns the run and its violations."""
    holds = case["holds"]
    tree.load(case["start"])
    res = sim.run(tree, holds, case["frames"], case["clock"], tag)
    v = check_session(sim, case["start"], res, holds, known)
    if twin and any(h.chord for h in holds) and chords_sound(holds) and not res["timed_out"]:
        tree.load(case["start"])
        twin = sim.run(tree, without_chords(holds), case["frames"], case["clock"], tag + "-nochord")
        diff = compare_runs(res, twin)
        if diff:
            v.append(Violation("alt-return", "Alt+Return reached the game: %s" % diff))
    return res, v


# --------------------------------------------------------------------------
# Shrinking


def ddmin(items, test, budget):
    """A smallest-found sublist of items for which test holds (test(items)
    is known to hold).  budget[0] counts down the runs allowed."""
    n = 2
    while len(items) >= 2 and budget[0] > 0:
        chunk = max(1, len(items) // n)
        reduced = False
        for i in range(0, len(items), chunk):
            if budget[0] <= 0:
                break
            rest = items[:i] + items[i + chunk:]
            budget[0] -= 1
            if rest and test(rest):
                items = rest
                n = max(n - 1, 2)
                reduced = True
                break
        if not reduced:
            if chunk == 1:
                break
            n = min(len(items), n * 2)
    return items


def shrink(sim, tree, case, kind, known, runs):
    budget = [runs]

    def shows(c):
        _, v = play(sim, tree, c, "shrink", known)
        return any(x.kind == kind for x in v)

    case = dict(case)
    holds = [h for h in case["holds"] if h.start < case["frames"]]
    case["holds"] = holds

    # The run's length first: the violation's frame bounds it.
    lo, hi = 1, case["frames"]
    while hi - lo > 8 and budget[0] > 0:
        mid = (lo + hi) // 2
        budget[0] -= 1
        c = dict(case, frames=mid, holds=[h for h in holds if h.start < mid])
        if shows(c):
            hi = mid
        else:
            lo = mid
    case["frames"] = hi
    case["holds"] = [h for h in holds if h.start < hi]

    # Then the key presses: a chord's two holds go together.
    groups = {}
    for h in case["holds"]:
        groups.setdefault(("c", h.chord) if h.chord else ("h", id(h)), []).append(h)
    units = list(groups.values())
    units = ddmin(units, lambda u: shows(dict(case, holds=[h for g in u for h in g])), budget)
    case["holds"] = [h for g in units for h in g]

    # Then the starting files.
    start = case["start"]
    for kind_of, names in (("slots", list(start["slots"])), ("entries", list(start["entries"]))):
        for name in names:
            if budget[0] <= 0:
                break
            trial = session_start_data(start)
            del trial[kind_of][name]
            budget[0] -= 1
            if shows(dict(case, start=trial)):
                start = trial
    case["start"] = start
    return case


def save_case(out, kind, case, violations, note=None):
    folder = os.path.join(out, kind)
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(os.path.join(folder, "HiScore"))
    write(os.path.join(folder, SETTINGS), case["start"]["cfg"])
    for slot, data in case["start"]["slots"].items():
        write(os.path.join(folder, "replay%d" % int(slot)), data)
    for name, data in case["start"]["entries"].items():
        write(os.path.join(folder, "HiScore", name), data)
    holds = case["holds"]
    with open(os.path.join(folder, "keys"), "w") as f:
        f.write(script_text(holds))
    if any(h.chord for h in holds):
        with open(os.path.join(folder, "keys.nochord"), "w") as f:
            f.write(script_text(without_chords(holds)))
    meta = {"kind": kind, "frames": case["frames"], "clock": case["clock"],
            "holds": [h.to_list() for h in holds], "violations": [repr(x) for x in violations]}
    if note:
        meta["note"] = note
    with open(os.path.join(folder, "case.json"), "w") as f:
        json.dump(meta, f, indent=1)
    with open(os.path.join(folder, "README"), "w") as f:
        f.write("%s\n\n" % "\n".join(repr(x) for x in violations))
        f.write("Run it again (a copy of this folder's files over the staged run tree):\n"
                "  session_fuzz.py --sim SIM --data RUN_TREE --check %s\n" % folder)
        f.write("or by hand, in a run tree holding these files:\n"
                "  velkaris-sim run --dir TREE --keys keys --frames %d --clock %d --trace T --log L\n"
                % (case["frames"], case["clock"]))
    return folder


def load_case(folder):
    with open(os.path.join(folder, "case.json")) as f:
        meta = json.load(f)
    start = {"cfg": read(os.path.join(folder, SETTINGS)), "slots": {}, "entries": {}}
    for slot in range(10):
        data = read(os.path.join(folder, "replay%d" % slot))
        if data is not None:
            start["slots"][slot] = data
    hi = os.path.join(folder, "HiScore")
    for name in sorted(os.listdir(hi)) if os.path.isdir(hi) else ():
        start["entries"][name] = read(os.path.join(hi, name))
    holds = [Hold(*h) for h in meta["holds"]]
    return {"start": start, "holds": holds, "frames": meta["frames"], "clock": meta["clock"]}, meta


# --------------------------------------------------------------------------
# The run


class Fuzzer:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.rng = random.Random(args.seed)
        self.sim = Sim(os.path.abspath(args.sim), os.path.abspath(args.data), work, args.slow)
        self.tree = Tree(os.path.join(work, "tree"), self.sim.data)
        self.pool = Pool(os.path.join(work, "pool"))
        self.found = {}            # kind -> {"count", "first_session", "first_seconds", "folder", ...}
        self.sessions = 0
        self.frames = 0
        self.t0 = time.monotonic()
        self.shrink_left = args.shrink_seconds

    def elapsed(self):
        return time.monotonic() - self.t0

    def note(self, violations, case, session_seed, label):
        kinds = sorted({x.kind for x in violations}, key=lambda k: (KIND_ORDER.index(k) if k in KIND_ORDER
                                                                    else len(KIND_ORDER), k))
        new = []
        for kind in kinds:
            entry = self.found.get(kind)
            if entry is None:
                entry = self.found[kind] = {"count": 0, "first_session": self.sessions, "seed": session_seed,
                                            "first_seconds": round(self.elapsed(), 1),
                                            "example": next(repr(x) for x in violations if x.kind == kind)}
                print("[%7.1f s, session %d] found %s (%s)" % (self.elapsed(), self.sessions, kind, entry["example"]),
                      flush=True)
                new.append(kind)
            entry["count"] += 1
        if new and case is not None and self.args.out:
            self.save(new, case, violations, label)

    def save(self, kinds, case, violations, label):
        """Shrinks the session for the first new kind it shows and saves the
        result under every new kind the small session still shows (the
        others get the session as it was)."""
        small, small_v = case, violations
        if label == "session" and self.shrink_left > 0:
            t = time.monotonic()
            small = shrink(self.sim, self.tree, case, kinds[0], self.pool.known, self.args.shrink_runs)
            self.shrink_left -= time.monotonic() - t
            _, small_v = play(self.sim, self.tree, small, "final", self.pool.known)
            print("    shrinking took %.0f s" % (time.monotonic() - t), flush=True)
        for kind in kinds:
            entry = self.found[kind]
            if any(x.kind == kind for x in small_v):
                c, v = small, small_v
            else:
                c, v = case, violations
            folder = save_case(self.args.out, kind, c, [x for x in v if x.kind == kind])
            lines = script_text(c["holds"]).count("\n")
            entry.update({"folder": folder, "script_lines": lines, "frames": c["frames"],
                          "start_files": 1 + len(c["start"]["slots"]) + len(c["start"]["entries"])})
            print("    %s: %d script lines, %d frames, %d starting files: %s"
                  % (kind, lines, c["frames"], entry["start_files"], folder), flush=True)

    def bootstrap(self):
        """A few quick recorded games fill the pool before the first session."""
        for i in range(4):
            rng = random.Random(self.rng.randrange(1 << 30))
            start = {"cfg": pack_settings(random_settings(rng)), "slots": {}, "entries": {}}
            maker = ScriptMaker(rng, {})
            maker.t = 130
            maker.start_game(mode=(0, 1, 2, 1)[i])
            maker.fly(rng.randint(20, 200))
            maker.crash()
            maker.crash()
            maker.crash()
            case = {"start": start, "holds": maker.holds, "frames": maker.t + 2500,
                    "clock": rng.randrange(1, 1 << 32)}
            self.one(case, rng, -1)

    def one(self, case, rng, session_seed):
        # The twin run doubles a session's cost; a long run may play it for a
        # share of the sessions only, chosen from the session's seed so that
        # the choice draws nothing from the session's own random numbers.
        twin = session_seed < 0 or random.Random(session_seed ^ 0x7716).random() < self.args.twins
        res, v = play(self.sim, self.tree, case, "session", self.pool.known, twin)
        self.frames += res["log"][-1]["frame"] if res["log"] else 0
        if v:
            self.note(v, case, session_seed, "session")
        if not res["timed_out"] and res["log"]:
            self.pool.harvest(self.sim, res)
        return v

    def probes(self, first):
        if first:
            self.note(probe_endless_verify(self.sim, self.work, int(20 * self.args.slow)), None, None, "probe")
            if self.args.out and "verify-endless" in self.found:
                folder = os.path.join(self.args.out, "verify-endless")
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, "README"), "w") as f:
                    f.write("velkaris-sim verify reading a FIFO that never ends does not end:\n"
                            "  mkfifo f; cat /dev/zero > f & velkaris-sim verify f --dir RUN_TREE\n"
                            "(and the same with a replay header followed by endless random bytes)\n")
        if self.pool.records:
            rng = random.Random(self.rng.randrange(1 << 30))
            v, seen, case = probe_banner(self.sim, self.work, rng, self.pool.records, self.tree, self.args.slow)
            if seen:
                self.banner_seen[seen[0]] = min(self.banner_seen.get(seen[0], 1.0), seen[1] if seen[1] is not None else 1.0)
            if v:
                self.note(v, None, None, "probe")
                if self.args.out and case and "banner-unreadable" in {x.kind for x in v} \
                        and not os.path.exists(os.path.join(self.args.out, "banner-unreadable")):
                    c = {"start": case["start"], "holds": [Hold(*h) for h in case["holds"]],
                         "frames": case["frames"], "clock": case["clock"]}
                    folder = save_case(self.args.out, "banner-unreadable", c, v,
                                       note="screenshot at frame %d" % case["shot"])
                    shutil.copy(os.path.join(self.work, "banner.bmp"), os.path.join(folder, "shot.bmp"))
                    self.found["banner-unreadable"].update({"folder": folder, "frames": c["frames"],
                                                            "script_lines": script_text(c["holds"]).count("\n")})

    def run(self):
        self.banner_seen = {}
        self.bootstrap()
        self.probes(first=True)
        args = self.args
        # --seconds counts the sessions' time, not the preparation's.
        t_sessions = time.monotonic()
        while True:
            if args.sessions is not None and self.sessions >= args.sessions:
                break
            if args.seconds is not None and time.monotonic() - t_sessions >= args.seconds:
                break
            session_seed = self.rng.randrange(1 << 30)
            rng = random.Random(session_seed)
            start, placed = self.pool.start(rng)
            maker = ScriptMaker(rng, placed)
            hint = rng.choice((600, 1500, 3000, 5000))
            holds = maker.session(hint)
            # A script whose keys all fall in the first frames (keys on the
            # title, then only waiting) still runs past the title.
            end = max([h.end for h in holds] + [130])
            frames = rng.choice((end + rng.randint(0, 400), rng.randint(130, end + 1)))
            case = {"start": start, "holds": holds, "frames": frames, "clock": rng.randrange(1, 1 << 32)}
            self.sessions += 1
            self.one(case, rng, session_seed)
            if self.sessions % args.banner_every == 0:
                self.probes(first=False)
            if self.sessions % 25 == 0:
                print("[%7.1f s] %d sessions, %d frames, pool %d, found: %s" % (
                    self.elapsed(), self.sessions, self.frames, len(self.pool.records),
                    ", ".join("%s %d" % (k, e["count"]) for k, e in sorted(self.found.items())) or "nothing"),
                    flush=True)
        return self.report()

    def report(self):
        print("session_fuzz: seed %d, %d sessions, %d frames in %.1f s; pool %d replays"
              % (self.args.seed, self.sessions, self.frames, self.elapsed(), len(self.pool.records)))
        if self.banner_seen:
            print("banner readability by level picture: " + ", ".join(
                "%s %.0f%%" % (k, 100 * v) for k, v in sorted(self.banner_seen.items())))
        for kind, e in sorted(self.found.items()):
            print("FOUND %-22s %4d times; first in session %d (seed %s) after %.1f s%s\n      %s"
                  % (kind, e["count"], e["first_session"], e["seed"], e["first_seconds"],
                     "; saved as %d script lines, %d frames: %s" % (e["script_lines"], e["frames"], e["folder"])
                     if "folder" in e else "", e["example"]))
        if self.args.summary:
            with open(self.args.summary, "w") as f:
                json.dump({"seed": self.args.seed, "sessions": self.sessions, "frames": self.frames,
                           "seconds": round(self.elapsed(), 1), "found": self.found,
                           "banner": self.banner_seen}, f, indent=1)
        return 1 if self.found else 0


def check_case(args, work, folder):
    """Runs a saved case again; 1 when it still shows its violation."""
    sim = Sim(os.path.abspath(args.sim), os.path.abspath(args.data), work, args.slow)
    tree = Tree(os.path.join(work, "tree"), sim.data)
    case, meta = load_case(folder)
    if meta["kind"] == "banner-unreadable":
        tree.load(case["start"])
        shot = os.path.join(work, "shot.bmp")
        res = sim.run(tree, case["holds"], case["frames"], case["clock"], "check", shots=[(case["frames"], shot)])
        pix = bmp_pixels(shot)
        share = banner_readability(pix) if pix else None
        v = check_process(res)
        if share is not None and share < READABLE_SHARE:
            v.append(Violation("banner-unreadable", "%.0f%% of the letter edges have a light pixel near" % (100 * share)))
    else:
        _, v = play(sim, tree, case, "check", {})
    for x in v:
        print(repr(x))
    still = any(x.kind == meta["kind"] for x in v)
    print("%s: %s" % (folder, "still shows " + meta["kind"] if still else "no longer shows " + meta["kind"]))
    return 1 if still else 0


def run_jobs(args, work):
    """J fuzzers side by side, each with a pool, a seed and an output folder
    of its own (job<i>/ under --out); their findings are summed up."""
    procs = []
    for i in range(args.jobs):
        command = [sys.executable, os.path.abspath(__file__), "--sim", args.sim, "--data", args.data,
                   "--seed", str(args.seed + i), "--shrink-runs", str(args.shrink_runs),
                   "--shrink-seconds", str(args.shrink_seconds), "--banner-every", str(args.banner_every),
                   "--slow", str(args.slow), "--twins", str(args.twins), "--summary", os.path.join(work, "job%d.json" % i),
                   "--keep", os.path.join(work, "job%d" % i)]
        if args.sessions is not None:
            command += ["--sessions", str(args.sessions // args.jobs + (1 if i < args.sessions % args.jobs else 0))]
        if args.seconds is not None:
            command += ["--seconds", str(args.seconds)]
        if args.out:
            command += ["--out", os.path.join(args.out, "job%d" % i)]
        log = open(os.path.join(work, "job%d.log" % i), "w")
        procs.append((subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT), log))
    for proc, log in procs:
        proc.wait()
        log.close()
    total = {"sessions": 0, "frames": 0, "found": {}}
    for i in range(args.jobs):
        with open(os.path.join(work, "job%d.log" % i)) as f:
            sys.stdout.write("".join("job %d: %s" % (i, line) for line in f))
        try:
            with open(os.path.join(work, "job%d.json" % i)) as f:
                summary = json.load(f)
        except (OSError, ValueError):
            print("session_fuzz: job %d left no summary" % i)
            total["found"].setdefault("crash", {"count": 0})["count"] += 1
            continue
        total["sessions"] += summary["sessions"]
        total["frames"] += summary["frames"]
        for kind, e in summary["found"].items():
            t = total["found"].setdefault(kind, {"count": 0, "first": []})
            t["count"] += e["count"]
            t["first"].append("job %d session %d (seed %d) after %.1f s" % (
                i, e["first_session"], args.seed + i, e["first_seconds"]))
    print("session_fuzz: %d jobs, %d sessions, %d frames" % (args.jobs, total["sessions"], total["frames"]))
    for kind, t in sorted(total["found"].items()):
        print("FOUND %-22s %4d times; first: %s" % (kind, t["count"], "; ".join(t.get("first", []))))
    if args.summary:
        with open(args.summary, "w") as f:
            json.dump(total, f, indent=1)
    return 1 if total["found"] else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sim", required=True, help="the velkaris-sim program")
    parser.add_argument("--data", required=True, help="the staged run tree (build/data)")
    parser.add_argument("--sessions", type=int, help="sessions to play")
    parser.add_argument("--seconds", type=float,
                        help="stop starting sessions after this many seconds of sessions")
    parser.add_argument("--seed", type=int, default=15, help="random seed (default 15)")
    parser.add_argument("--out", help="folder for the shrunk sessions of what was found")
    parser.add_argument("--jobs", type=int, default=1,
                        help="sessions played at once: J runs of this fuzzer, run i with seed S + i")
    parser.add_argument("--shrink-runs", type=int, default=80, help="runs allowed to shrink one violation")
    parser.add_argument("--shrink-seconds", type=float, default=900, help="time allowed for all shrinking")
    parser.add_argument("--banner-every", type=int, default=10, help="a banner probe every N sessions")
    parser.add_argument("--slow", type=float, default=1.0, help="time limits times this (sanitizer builds)")
    parser.add_argument("--twins", type=float, default=1.0,
                        help="share of the sessions with Alt+Return chords also played without them (default 1)")
    parser.add_argument("--summary", help="write the findings as JSON here")
    parser.add_argument("--keep", help="work in this folder and keep it")
    parser.add_argument("--check", nargs="+", metavar="CASE_DIR",
                        help="run saved cases again instead of fuzzing (a folder of case folders runs them all)")
    args = parser.parse_args()
    if args.sessions is None and args.seconds is None and not args.check:
        args.sessions = 100
    if not os.access(args.sim, os.X_OK):
        print("session_fuzz: %s is not a program" % args.sim, file=sys.stderr)
        return 2
    if not os.path.isdir(os.path.join(args.data, "Images")):
        print("session_fuzz: %s is not a staged run tree" % args.data, file=sys.stderr)
        return 2
    if args.out:
        args.out = os.path.abspath(args.out)
        os.makedirs(args.out, exist_ok=True)
    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="session_fuzz.")
    os.makedirs(work, exist_ok=True)
    try:
        if args.check:
            folders = []
            for folder in args.check:
                if os.path.exists(os.path.join(folder, "case.json")):
                    folders.append(folder)
                else:
                    folders += sorted(os.path.join(folder, d) for d in os.listdir(folder)
                                      if os.path.exists(os.path.join(folder, d, "case.json")))
            failed = [f for f in folders if check_case(args, work, os.path.abspath(f))]
            print("session_fuzz: %d of %d cases still show what they were saved for" % (len(failed), len(folders)))
            return 1 if failed else 0
        if args.jobs > 1:
            return run_jobs(args, work)
        return Fuzzer(args, work).run()
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
