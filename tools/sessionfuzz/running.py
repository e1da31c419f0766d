"""Driving velkaris-sim: the keys scripts it reads, a run tree of its own for
each session, runs with time limits, and the state log and frame trace a run
writes, cut into games."""

import os
import shutil
import signal
import subprocess
import tempfile

from gamefiles import (GAME_OVER, HIGH_SCORES, IN_GAME, LIFE_LOST, PLAYING, SETTINGS, STATIC, digest, read,
                       write)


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

