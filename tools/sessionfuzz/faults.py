"""Fault sessions: a session whose game ends in a save (the end of its
recording, its entry in a high score table, the settings at the exit) is
played under strace, and then:

  kill     the runner is killed (SIGKILL) as it makes one file system call of
           a save, chosen at random;
  fail     one file system call on the player's files fails (ENOSPC or EIO)
           at a random point: an open, a write, an fsync, a close, a rename;
  two      a second runner is started on the folder while the first is held
           in one of its calls;
  readers  `verify` and `render` run in the folder again and again while the
           game ends (the game held for a moment in one of its calls).

Every call is named by its syscall and its number among the calls of that
name (strace -e inject=NAME:...:when=K): a first, uninterrupted run under
strace lists them, and also leaves the folder the session makes without
a fault.  After the fault the next start (a short run in the folder) must
leave the folder whole (promises.check_folder).  --every-syscall takes each
call of one save in turn instead: a kill, then a failure.
"""

import os
import re
import subprocess
import time

from gamefiles import STATIC, entry_name, pack_settings
from promises import SANITIZER, Violation, check_folder, check_tables_kept
from running import (Hold, finished, games_of, injected_call, losses_of, parse_strace, run_process,
                     script_text, strace_prefix)
from sessions import BACK, DOWN, THRUST, ScriptMaker, random_settings

KINDS = ("kill", "fail", "two", "readers")
SAVES = ("recording", "table", "settings")
WRITING = ("openat", "open", "creat", "write", "pwrite64", "writev", "close", "rename", "renameat", "renameat2",
           "unlink", "unlinkat", "fsync", "fdatasync", "ftruncate", "mkdir", "mkdirat", "rmdir", "link", "linkat",
           "symlink", "symlinkat", "flock", "fcntl")
# Files the game reads but never writes.
READ_ONLY = set(STATIC) | {"controls.cfg", "desktop.cfg", "timidity.cfg"}


def save_of(path):
    """Which save a file of the folder belongs to; None for files that are
    not the player's (the run tree, anything outside the folder)."""
    if path.startswith("/"):
        return None
    top = path.split("/")[0]
    if top in READ_ONLY:
        return None
    if top.startswith("replay"):
        return "recording"
    if top.startswith("Velkaris.cfg"):
        return "settings"
    if top == "velkaris.lock":
        return "lock"
    return "table"          # HiScore/ and anything the game names besides


def player_calls(calls):
    """The calls on the player's files, each with the save it belongs to."""
    out = []
    for c in calls:
        saves = [s for s in map(save_of, c.paths) if s]
        if saves:
            c.save = saves[-1] if "table" not in saves else "table"
            out.append(c)
    return out


def end_calls(calls):
    """The player's calls from the last write of the recording on: where the
    game's end saves its recording, its entry and (at the exit) the
    settings."""
    mine = player_calls(calls)
    last = max([i for i, c in enumerate(mine) if c.save == "recording" and c.name in ("write", "pwrite64", "writev")]
               or [None], key=lambda i: -1 if i is None else i)
    return mine[last:] if last is not None else [c for c in mine if c.save == "settings"]


def recording_calls(calls):
    """The calls of the last recording, from the open that creates its file
    to the end: every write of a game's recording is part of its save, and
    stdio's buffer goes out in writes all through the game."""
    mine = player_calls(calls)
    opens = [i for i, c in enumerate(mine) if c.save == "recording" and c.name in ("openat", "open", "creat")
             and "O_CREAT" in c.text]
    return mine[opens[-1]:] if opens else end_calls(calls)


def save_window(calls, save):
    """The calls of one save: from its first call at the game's end to its
    last, with whatever lies between (for a recording, from the open of its
    file on)."""
    end = recording_calls(calls) if save == "recording" else end_calls(calls)
    at = [i for i, c in enumerate(end) if c.save == save]
    return end[at[0]:at[-1] + 1] if at else []


def failing_calls(calls):
    """The calls that may fail without changing what the session plays: any
    writing call on the player's files, and from the game's end on its
    opens and reads too."""
    end = set(id(c) for c in end_calls(calls))
    # A call that fails anyway (removing a file that is not there) fails
    # the same when made to.
    return [c for c in player_calls(calls) if not re.search(r"\) += -1 ", c.text) and (
            c.name in WRITING and (id(c) in end or not (c.name in ("openat", "open") and "O_RDONLY" in c.text))
            or (id(c) in end and c.name == "read"))]


def error_for(call, rng=None):
    if call.name in ("write", "pwrite64", "writev", "openat", "open", "creat", "rename", "renameat", "renameat2",
                     "link", "linkat", "mkdir", "mkdirat", "symlink", "symlinkat", "ftruncate"):
        return rng.choice(("ENOSPC", "EIO")) if rng else "ENOSPC"
    return "EIO"


class Session:
    """A fault session: starting files, a script, and the fault."""

    def __init__(self, start, holds, frames, clock):
        self.start, self.holds, self.frames, self.clock = start, holds, frames, clock


class FaultRunner:
    def __init__(self, sim, tree, work, pool, slow, reuse=1):
        self.sim, self.tree, self.work, self.pool, self.slow = sim, tree, work, pool, slow
        # A drawn session and its reference run (a probe run and a traced
        # run: most of a fault session's time) serve this many faults.
        self.reuse = max(1, reuse)
        self.prepared = None
        self.uses = 0
        self.counts = {}          # "kind/save" -> sessions run
        self.misaimed = 0

    # Drawing a session ------------------------------------------------

    def draw(self, rng):
        """Starting files from the pool and a script: one game, left for the
        main menu and quit (so the settings are saved as well)."""
        start, _ = self.pool.start(rng)
        cfg = random_settings(rng)
        start["cfg"] = pack_settings(cfg)
        maker = ScriptMaker(rng, {})
        maker.t = 130
        mode = rng.randrange(3)
        maker.start_game(mode=mode)
        if rng.random() < 0.3:
            # A long recording: the ship turned left and right in turn, a run
            # of input in every frame (a block every thousand frames).
            n = rng.randint(2000, 7000)
            for f in range(maker.t, maker.t + n, 2):
                maker.holds.append(Hold("left", f, f + 1))
                maker.holds.append(Hold("right", f + 1, f + 2))
            maker.t += n
        else:
            maker.fly(rng.randint(20, 300))
        for _ in range(4):
            maker.crash()
        maker.wait(300)
        maker.tap(THRUST[0])            # the game over or the table
        maker.tap(THRUST[0])
        maker.tap(BACK[0])
        for _ in range(7):
            maker.tap(DOWN[0])
        maker.tap(THRUST[0])            # Quit
        return Session(start, maker.holds, maker.t + 50, rng.randrange(1, 1 << 32))

    def arrange_table(self, rng, s, res):
        """Fills the table of the session's game with pool entries so that
        the game enters it at a random rank, the table often full."""
        games = [g for g in games_of(res["log"]) if g.start["mode"] == 1 and finished(g)]
        if not games:
            return
        g = games[0]
        mode, skill, score = g.start["gameMode"], g.start["skill"], g.end["score"]
        here = [r for r in self.pool.records if (r["mode"], r["skill"]) == (mode, skill)]
        above = sorted({r["score"]: r for r in here if r["score"] > score}.values(), key=lambda r: -r["score"])
        below = sorted({r["score"]: r for r in here if r["score"] < score}.values(), key=lambda r: -r["score"])
        rank = rng.randint(1, 5)
        top = above[-(rank - 1):] if rank > 1 else []
        rest = below[:5 - len(top)] if rng.random() < 0.8 else below[:rng.randint(0, 4 - len(top))] if len(top) < 5 else []
        names = [entry_name(mode, skill, r) for r in range(1, 6)]
        for n in names:
            s.start["entries"].pop(n, None)
        for n, rec in zip(names, top + rest):
            with open(rec["path"], "rb") as f:
                s.start["entries"][n] = f.read()

    # Runs ----------------------------------------------------------------

    def run(self, s, tag, prefix=()):
        self.tree.load(s.start)
        return self.sim.run(self.tree, s.holds, s.frames, s.clock, tag, prefix=prefix, traced=False)

    def next_start(self):
        res = self.sim.run(self.tree, [], 3, 1, "next-start", traced=False)
        return res

    def reference(self, s):
        """The session run whole under strace: its calls and the folder it
        leaves; and the settings the starting folder gets from a start."""
        out = os.path.join(self.work, "calls.strace")
        res = self.run(s, "reference", strace_prefix(out))
        calls = parse_strace(out, self.tree.path)
        s.new = res["files"]
        s.new_status = res["status"]
        for g in games_of(res["log"]):
            if g.start["mode"] == 1 and finished(g):
                data = s.new["slots"].get(g.start["slot"])
                if data and self.sim.verify(data)[0] == 0:
                    self.pool.add(data, losses_of(g), g.lines[-1]["traced"])
        # What a start makes of the old settings and of the new ones (it
        # may put right a field such as the lives of a game that ended):
        # after a fault and the next start the settings are one of these.
        s.started_cfg = []
        for files in (s.start, s.new):
            if files["cfg"] is None:
                continue
            self.tree.load(files)
            self.next_start()
            s.started_cfg.append(self.tree.files()["cfg"])
        return res, calls

    def cut_after_game(self, s, res):
        """Ends the session a little after its first recorded game ends: a
        fault may change what follows (no table to leave, say), and keys
        meant for that could start another game in the same slot, which
        would hide what the fault did to the first one."""
        games = [g for g in games_of(res["log"]) if g.start["mode"] == 1 and finished(g)]
        if not games:
            return
        end = games[0].end["frame"]
        s.holds = [h if h.end <= end else Hold(h.key, h.start, end, h.chord) for h in s.holds if h.start < end]
        s.frames = min(s.frames, end + 150)

    def prepare(self, rng):
        s = self.draw(rng)
        res = self.run(s, "probe")
        self.cut_after_game(s, res)
        self.arrange_table(rng, s, res)
        res, calls = self.reference(s)
        return s, res, calls

    def injected(self, s, call, action, tag):
        """The session run with one call made to fail (action "error=E") or
        to kill the runner ("signal=KILL") or to wait ("delay_enter=US");
        returns the run and whether the call hit was the one aimed at."""
        out = os.path.join(self.work, "inject.strace")
        prefix = strace_prefix(out, (call.name,), "%s:%s:when=%d" % (call.name, action, call.nth))
        res = self.run(s, tag, prefix)
        return res, injected_call(out, self.tree.path, call) is not None

    def check(self, s, res, action, what, same_course=None):
        """The faulted run, the next start and the folder it leaves."""
        v = []
        if SANITIZER.search(res["stderr"]):
            v.append(Violation("sanitizer", "%s: %s" % (what, next(line for line in res["stderr"].splitlines()
                                                                   if SANITIZER.search(line)).strip())))
        elif action.startswith("error") and res["status"] not in (0, 1) or res["timed_out"]:
            v.append(Violation("fault-crash", "%s: the run ended with status %s%s"
                               % (what, res["status"], " (timed out)" if res["timed_out"] else "")))
        after = self.next_start()
        if after["status"] != 0 or after["timed_out"]:
            v.append(Violation("next-start", "%s: the next start ended with status %s: %s"
                               % (what, after["status"], after["stderr"].strip().splitlines()[-1:])))
        v.extend(check_folder(self.sim, self.tree.path, s.start, s.new, s.started_cfg,
                              same_course=not action.startswith("error") if same_course is None else same_course))
        for x in v:
            x.message = "%s: %s" % (what, x.message) if not x.message.startswith(what) else x.message
        return v

    # The kinds -------------------------------------------------------------

    def one(self, rng, kind):
        fresh = self.prepared is None or self.uses >= self.reuse
        if fresh:
            self.prepared = self.prepare(rng)
            self.uses = 0
        self.uses += 1
        s, res, calls = self.prepared
        v = check_tables_kept(s.start["entries"], s.new["entries"]) if fresh else []
        if kind in ("kill", "readers", "two"):
            saves = [x for x in SAVES if save_window(calls, x)]
            if not saves:
                return s, v, None
            save = rng.choice(saves)
            target = rng.choice(save_window(calls, save))
        else:
            choices = failing_calls(calls)
            if not choices:
                return s, v, None
            target = rng.choice(choices)
            save = target.save
        self.counts[kind + "/" + save] = self.counts.get(kind + "/" + save, 0) + 1
        if kind == "kill":
            action = "signal=KILL"
        elif kind == "fail":
            action = "error=" + error_for(target, rng)
        else:
            action = "delay_enter=%d" % int(rng.uniform(0.3, 0.8) * 1e6 * self.slow)
        what = "%s at %s" % (action, target)
        if kind in ("kill", "fail"):
            res, aimed = self.injected(s, target, action, kind)
            if not aimed:
                self.misaimed += 1
            v.extend(self.check(s, res, action, what))
        elif kind == "readers":
            v.extend(self.beside_readers(rng, s, target, action, what))
        else:
            v.extend(self.two_runners(rng, s, target, action, what))
        aim = {"kind": kind, "save": save, "syscall": target.name, "when": target.nth, "action": action,
                "call": target.text}
        return s, v, aim

    def _start(self, s, tag, prefix):
        """Starts the session's run in the background; returns the process."""
        self.tree.load(s.start)
        keys = os.path.join(self.work, tag + ".keys")
        with open(keys, "w") as f:
            f.write(script_text(s.holds))
        log = os.path.join(self.work, tag + ".log")
        if os.path.exists(log):
            os.remove(log)
        command = list(prefix) + [self.sim.path, "run", "--dir", self.tree.path, "--keys", keys, "--frames",
                                  str(s.frames), "--clock", str(s.clock), "--log", log]
        err = open(os.path.join(self.work, tag + ".err"), "w+")
        return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=err, start_new_session=True), err, log

    def _wait(self, proc, err, limit):
        try:
            proc.wait(timeout=limit)
            timed_out = False
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.wait()
            timed_out = True
        err.seek(0)
        text = err.read()
        err.close()
        return {"status": proc.returncode, "stderr": text, "timed_out": timed_out}

    def beside_readers(self, rng, s, target, action, what):
        """verify and render in the folder while the game ends, held for a
        moment at one of its calls: the game must end exactly as alone."""
        out = os.path.join(self.work, "inject.strace")
        prefix = strace_prefix(out, (target.name,), "%s:%s:when=%d" % (target.name, action, target.nth))
        proc, err, _ = self._start(s, "readers", prefix)
        files = [os.path.join(self.tree.path, "replay%d" % k) for k in range(10)] + \
                [os.path.join(self.tree.path, "HiScore", n) for n in sorted(s.start["entries"])]
        readers = 0
        while proc.poll() is None:
            f = rng.choice(files)
            if rng.random() < 0.6:
                command = [self.sim.path, "verify", f, "--dir", self.tree.path]
            else:
                command = [self.sim.path, "render", f, "--dir", self.tree.path, "--png",
                           os.path.join(self.work, "render"), "--to", "3"]
            subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60 * self.slow)
            readers += 1
        res = self._wait(proc, err, 1)
        if not injected_call(out, self.tree.path, target):
            self.misaimed += 1
        v = self.check(s, res, "readers", what)
        got = self.tree.files()
        if not res["timed_out"] and (got["slots"] != s.new["slots"] or got["entries"] != s.new["entries"]):
            diff = sorted(["replay%d" % k for k in set(got["slots"]) | set(s.new["slots"])
                           if got["slots"].get(k) != s.new["slots"].get(k)] +
                          ["HiScore/" + k for k in set(got["entries"]) | set(s.new["entries"])
                           if got["entries"].get(k) != s.new["entries"].get(k)])
            v.append(Violation("changed-by-reader", "%s: with %d verify and render runs beside it, the game "
                               "left %s otherwise than alone" % (what, readers, ", ".join(diff))))
        return v

    def two_runners(self, rng, s, target, action, what):
        """A second runner started while the first is held at one of its
        calls: it must refuse and touch nothing; the folder ends as the
        first alone leaves it."""
        out = os.path.join(self.work, "inject.strace")
        prefix = strace_prefix(out, (target.name,), "%s:%s:when=%d" % (target.name, action, target.nth))
        proc, err, log = self._start(s, "first", prefix)
        # The first runner has the folder once its log is open.
        t0 = time.monotonic()
        while proc.poll() is None and not os.path.exists(log) and time.monotonic() - t0 < 30:
            time.sleep(0.005)
        time.sleep(rng.uniform(0, 0.2))
        second_holds = ScriptMaker(rng, {}).session(rng.choice((300, 1500)))
        keys = os.path.join(self.work, "second.keys")
        with open(keys, "w") as f:
            f.write(script_text(second_holds))
        running = proc.poll() is None
        status, _, second_err, _ = run_process([self.sim.path, "run", "--dir", self.tree.path, "--keys", keys,
                                                "--frames", "2000", "--clock", str(rng.randrange(1, 1 << 32))],
                                               60 * self.slow)
        still = proc.poll() is None
        res = self._wait(proc, err, 60 * self.slow)
        if not injected_call(out, self.tree.path, target):
            self.misaimed += 1
        v = []
        if running and still and status != 1:
            v.append(Violation("two-runners", "%s: a second runner started while the first ran ended with status %s "
                               "instead of refusing" % (what, status)))
        # Only when the second runner was refused and the first played is
        # the folder the first's alone; when the second ran (the first had
        # ended, or had not yet taken the folder and was refused itself),
        # the files need only be whole.
        alone = status == 1 and res["status"] != 1
        what = "%s (the second runner's status %s, the first's %s)" % (what, status, res["status"])
        v.extend(self.check(s, res, "two", what, same_course=alone))
        got = self.tree.files()
        if alone and running and still and not res["timed_out"] and (got["slots"] != s.new["slots"]
                                                           or got["entries"] != s.new["entries"]):
            v.append(Violation("two-runners", "%s: the folder does not end as the first runner alone leaves it"
                               % what))
        return v

    # Every call of one save ------------------------------------------------

    def every_syscall(self, rng, save, report):
        """Each call of one save killed, then failed, in turn."""
        for attempt in range(40):
            s, res, calls = self.prepare(rng)
            window = save_window(calls, save)
            if window and (save != "table" or any(c.save == "table" and c.name in ("rename", "renameat", "renameat2",
                                                                                     "openat") for c in window)):
                break
        else:
            report("no session made a %s save in 40 tries" % save)
            return [], 0
        report("%s save: %d file system calls (%s)" % (save, len(window), ", ".join(
            "%s %d" % (n, sum(1 for c in window if c.name == n)) for n in sorted({c.name for c in window}))))
        found = []
        runs = 0
        for i, call in enumerate(window, start=1):
            for action in ("signal=KILL", "error=" + error_for(call)):
                res, aimed = self.injected(s, call, action, "every")
                runs += 1
                if not aimed:
                    self.misaimed += 1
                what = "%s save, call %d of %d: %s at %s" % (save, i, len(window), action, call)
                v = self.check(s, res, action, what)
                if v:
                    report("  %s\n    %s" % (what, "\n    ".join(repr(x) for x in v)))
                found.extend(v)
        return found, runs

