"""Driving velkaris-sim: the keys scripts it reads, a run tree of its own for
each session, runs with time limits, and the state log and frame trace a run
writes, cut into games."""

import os
import re
import shutil
import signal
import subprocess
import tempfile

from gamefiles import (ENTER_NAME, GAME_OVER, HIGH_SCORES, IN_GAME, LIFE_LOST, PLAYING, SETTINGS, STATIC, digest,
                       read, write)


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
    changes = {}
    for h in holds:
        if h.start < h.end:
            changes.setdefault(h.start, []).append((h.key, 1))
            changes.setdefault(h.end, []).append((h.key, -1))
        else:
            changes.setdefault(h.start, [])
            changes.setdefault(h.end, [])
    held = {}
    lines = []
    for f in sorted(changes):
        for key, d in changes[f]:
            held[key] = held.get(key, 0) + d
        lines.append(" ".join([str(f)] + sorted(k for k, n in held.items() if n > 0)))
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
    # A run killed as it wrote its log leaves its last line cut short.
    whole = text if text.endswith("\n") else text[:text.rfind("\n") + 1]
    for raw in whole.splitlines():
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
        # The name its replay carries: the player's name as the game ended,
        # or, for a player without one asked on the name keyboard, the name
        # as the keyboard was left (or as the run ended there).
        self.name = first["name"]


def games_of(log):
    games = []
    prev = None
    for i, line in enumerate(log):
        in_game = line["state"] in IN_GAME
        was = prev is not None and prev["state"] in IN_GAME
        if in_game and not was:
            games.append(Game(line))
        elif in_game:
            games[-1].lines.append(line)
        elif was:
            games[-1].end = line
            if line["state"] == ENTER_NAME:
                j = i
                while j + 1 < len(log) and log[j]["state"] == ENTER_NAME:
                    j += 1
                games[-1].name = log[j]["name"]
        prev = line
    return games


def finished(game):
    """A game that ran out of lives (not abandoned, not cut off); one that
    asks its nameless player for a name is finished once asked."""
    last = game.lines[-1]
    return (game.end is not None and last["state"] == LIFE_LOST and not last["paused"]
            and game.end["state"] in (GAME_OVER, HIGH_SCORES, ENTER_NAME))


class Sim:
    def __init__(self, path, data, work, slow):
        self.path = path
        self.data = data
        self.work = work
        self.slow = slow
        self.verify_tree = Tree(os.path.join(work, "verify"), data)
        os.makedirs(os.path.join(self.verify_tree.path, "HiScore"), exist_ok=True)
        self.verified = {}         # digest -> (status, fields, trace lines, stderr, timed_out)

    def run(self, tree, holds, frames, clock, tag, shots=(), prefix=(), traced=True):
        """A session run in tree; prefix goes before the command (strace)."""
        keys = os.path.join(self.work, tag + ".keys")
        with open(keys, "w") as f:
            f.write(script_text(holds))
        paths = {k: os.path.join(self.work, "%s.%s" % (tag, k)) for k in ("trace", "log", "state")}
        command = list(prefix) + [self.path, "run", "--dir", tree.path, "--keys", keys, "--frames", str(frames),
                                  "--clock", str(clock), "--log", paths["log"], "--state", paths["state"]]
        if traced:
            command += ["--trace", paths["trace"]]
        for frame, path in shots:
            command += ["--shot", "%d:%s" % (frame, path)]
        for p in paths.values():
            if os.path.exists(p):
                os.remove(p)
        status, out, err, timed_out = run_process(command, timeout=self.slow * (30 + frames / 400.0) * (3 if prefix else 1))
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



# --------------------------------------------------------------------------
# Runs under strace: the file system calls a run makes, and one of them
# made to fail or to kill the runner.

# The calls on files that strace is asked for.  Each is counted on its own:
# "write number K of this process" names one call exactly, because a run
# with the same files, keys and clock makes the same calls.
FILE_CALLS = ("openat", "open", "creat", "read", "write", "pwrite64", "writev", "close", "rename", "renameat",
              "renameat2", "unlink", "unlinkat", "fsync", "fdatasync", "ftruncate", "mkdir", "mkdirat", "rmdir",
              "link", "linkat", "symlink", "symlinkat", "flock", "fcntl")
CALL_LINE = re.compile(r"^(\d+) +(\w+)\((.*)$")
DECORATED = re.compile(r"(?<!AT_FDCWD)<(/[^>]*)>")
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


class Call:
    __slots__ = ("pid", "name", "text", "paths", "nth", "number", "save")

    def __repr__(self):
        return "%s #%d (%s)" % (self.name, self.nth, self.text[:120])


def strace_works():
    """None when strace can trace here, else why not."""
    if not shutil.which("strace"):
        return "strace is not installed"
    status, _, err, timed_out = run_process(["strace", "-f", "--seccomp-bpf", "-qq", "-o", os.devnull, "true"], 30)
    if status != 0 or timed_out:
        return "strace cannot trace here: %s" % (err.strip().splitlines() or ["status %s" % status])[-1]
    return None


def strace_prefix(out, calls=FILE_CALLS, inject=None):
    # --seccomp-bpf stops the tracee only at the traced calls, which makes a
    # traced run much cheaper, but strace (6.1) then never injects: a fault
    # run is traced the slow way.
    command = ["strace", "-f", "-y", "-qq", "-s", "0", "-o", out, "-e", "trace=" + ",".join(calls)]
    if inject:
        command += ["-e", "inject=" + inject]
    else:
        command.insert(2, "--seccomp-bpf")
    return command


def injected_call(out, tree, call):
    """The call of a fault run's strace log that the fault was aimed at, if
    strace did inject there: an error or a delay is marked on its line, a
    kill leaves it with no result ("= ?")."""
    hit = [c for c in parse_strace(out, tree) if c.name == call.name and c.nth == call.nth]
    # Another thread's line may come between a call and its end: the call
    # is then "<unfinished ...>", its result on a line of its own.  A call
    # that failed or never returned has no file in its result, so only the
    # paths it was given are compared.
    if hit and set(hit[0].paths) <= set(call.paths) and re.search(r"\((INJECTED|DELAYED)\)|= \?$|<unfinished \.\.\.>$",
                                                        hit[0].text):
        return hit[0]
    return None


def parse_strace(path, tree):
    """The calls of the first process in a strace log, each with the paths
    it names relative to tree ("" for the tree itself; absolute when
    outside it), its number among the calls of its name (from 1) and its
    number among all calls."""
    calls = []
    seen = {}
    first = None
    text = (read(path) or b"").decode(errors="replace")
    root = tree.rstrip("/") + "/"
    for line in text.splitlines():
        m = CALL_LINE.match(line)
        if not m:
            continue
        pid, name, rest = int(m.group(1)), m.group(2), m.group(3)
        if first is None:
            first = pid
        if pid != first:
            continue
        c = Call()
        c.pid, c.name, c.text = pid, name, line
        names = DECORATED.findall(rest) + [q for q in QUOTED.findall(rest) if q and "\\" not in q]
        c.paths = []
        for p in names:
            if p.startswith(root):
                p = p[len(root):]
            elif p == tree.rstrip("/"):
                p = ""
            elif p.startswith("/"):
                pass
            c.paths.append(p)
        seen[name] = seen.get(name, 0) + 1
        c.nth = seen[name]
        c.number = len(calls) + 1
        calls.append(c)
    return calls
