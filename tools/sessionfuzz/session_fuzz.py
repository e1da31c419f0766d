#!/usr/bin/env python3
"""Plays many random sessions through the real game in velkaris-sim and checks
after each one what a player is promised.

    session_fuzz.py --sim PATH --data RUN_TREE [--sessions N] [--seconds S]
                    [--seed S] [--out DIR] [--jobs J] [--shrink-runs R]
                    [--twins SHARE] [--fault-share F] [--fault-kinds K,...]
                    [--fault-reuse N]
    session_fuzz.py --sim PATH --data RUN_TREE --check CASE_DIR...
    session_fuzz.py --sim PATH --data RUN_TREE --every-syscall SAVE [--seed S]

A session starts from a settings file of random (but loadable) values, a
random set of replay slots and high score entries (replays recorded by earlier
sessions of this run, kept in a pool) and a random control script: menu walks,
games in every mode and skill, held and released thrust and turns, the
special weapon, back and joystick button 9 at random frames (during play,
explosions, game over and playbacks), the pause menu's rows, the attract mode,
playbacks from the main menu and from the high score screen (some of them
aimed at the frames where the replayed ship is destroyed), the volume buttons,
Alt and Return, and an end at any frame.  A session that holds Alt+Return
chords is played a second time without them (every such session, or the share
--twins gives); both must end in the same state.

A share of the time (--fault-share) goes to fault sessions (faults.py), run
under strace: the runner killed at a file system call of a save, a file
system call of the player's files failing, two runners on one folder, and
verify and render run in the folder while a game ends.  --every-syscall
kills, and then fails, each file system call of one save in turn.

What every session is checked for is in promises.py, one list.  The modules:
gamefiles (the files' formats), running (driving velkaris-sim), sessions
(drawing a session), promises (the checks), probes, faults, shrinking, cases
(saved sessions).

A violation is shrunk (the script's key presses, the run's length and the
starting files) to a short session that still shows it, written to
OUT/<kind>/ with the files it starts from, and can be run again with --check;
a fault session is saved unshrunk with the commands that replay it.  Only the
first violation of each kind is shrunk; the others are counted.  Exit status
0 when nothing was found, 1 when something was, 2 for bad arguments.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from cases import load_case, save_case, save_fault_case
from faults import KINDS, SAVES, FaultRunner
from gamefiles import pack_settings
from probes import READABLE_SHARE, banner_readability, bmp_pixels, probe_banner, probe_endless_verify
from promises import KIND_ORDER, Violation, check_process, good_replays, play
from running import Hold, Sim, Tree, script_text, strace_works
from sessions import Pool, ScriptMaker, random_settings
from shrinking import shrink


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
        self.faults = None         # the fault sessions' runner, when strace works
        self.fault_sessions = 0
        self.fault_seconds = 0.0
        if args.fault_share > 0:
            why = strace_works()
            if why:
                print("session_fuzz: %s: fault sessions skipped" % why, flush=True)
            else:
                self.faults = FaultRunner(self.sim, self.tree, work, self.pool, args.slow, args.fault_reuse)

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
            for data, losses, length in good_replays(self.sim, res):
                self.pool.add(data, losses, length)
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
            # Fault sessions take their share of the time, not more.
            if self.faults and self.fault_seconds <= args.fault_share * (time.monotonic() - t_sessions):
                self.fault_session(session_seed, rng)
                if args.fault_share >= 1:
                    self.sessions += 1
                continue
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

    def fault_session(self, session_seed, rng):
        t = time.monotonic()
        kind = rng.choice(self.args.fault_kinds)
        s, v, aim = self.faults.one(rng, kind)
        self.fault_seconds += time.monotonic() - t
        self.fault_sessions += 1
        if v:
            self.note(v, None, session_seed, "fault")
            new = [k for k in {x.kind for x in v} if "folder" not in self.found[k]]
            if new and self.args.out and aim:
                folder = save_fault_case(self.args.out, sorted(new)[0], s, aim, v)
                for k in new:
                    self.found[k]["folder"] = folder
                    self.found[k].update({"script_lines": script_text(s.holds).count("\n"), "frames": s.frames})
                print("    saved as %s" % folder, flush=True)
        if self.fault_sessions % 25 == 0:
            print("[%7.1f s] %d fault sessions (%s)" % (self.elapsed(), self.fault_sessions, ", ".join(
                "%s %d" % kv for kv in sorted(self.faults.counts.items()))), flush=True)

    def report(self):
        print("session_fuzz: seed %d, %d sessions, %d frames in %.1f s; pool %d replays"
              % (self.args.seed, self.sessions, self.frames, self.elapsed(), len(self.pool.records)))
        if self.faults:
            print("fault sessions: %d in %.1f s (%s); %d missed the call they aimed at"
                  % (self.fault_sessions, self.fault_seconds, ", ".join(
                      "%s %d" % kv for kv in sorted(self.faults.counts.items())), self.faults.misaimed))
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
                       "fault_sessions": self.fault_sessions,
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
                   "--slow", str(args.slow), "--twins", str(args.twins),
                   "--fault-share", str(args.fault_share), "--fault-reuse", str(args.fault_reuse),
                   "--fault-kinds", ",".join(args.fault_kinds), "--summary", os.path.join(work, "job%d.json" % i),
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


def every_syscall(args, work):
    """--every-syscall: one save's calls, each killed and then failed."""
    why = strace_works()
    if why:
        print("session_fuzz: %s: --every-syscall skipped" % why)
        return 0
    sim = Sim(os.path.abspath(args.sim), os.path.abspath(args.data), work, args.slow)
    tree = Tree(os.path.join(work, "tree"), sim.data)
    pool = Pool(os.path.join(work, "pool"))
    fuzzer = Fuzzer(argparse.Namespace(**dict(vars(args), fault_share=0)), work)
    fuzzer.sim, fuzzer.tree, fuzzer.pool = sim, tree, pool
    fuzzer.bootstrap()
    runner = FaultRunner(sim, tree, work, pool, args.slow)
    rng = random.Random(args.seed)
    for _ in range(6):
        runner.prepare(rng)        # more replays to fill tables with
    found = {}
    for save in (SAVES if args.every_syscall == "all" else (args.every_syscall,)):
        t = time.monotonic()
        v, runs = runner.every_syscall(rng, save, lambda line: print(line, flush=True))
        print("%s save: %d fault runs in %.1f s, %d violations (%s); %d missed the call they aimed at"
              % (save, runs, time.monotonic() - t, len(v), ", ".join(sorted({x.kind for x in v})) or "none",
                 runner.misaimed), flush=True)
        for x in v:
            found[x.kind] = found.get(x.kind, 0) + 1
    return 1 if found else 0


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
    parser.add_argument("--fault-share", type=float, default=0.25,
                        help="share of the time given to fault sessions under strace (default 0.25; 1: only they, "
                             "0: none)")
    parser.add_argument("--fault-kinds", default=",".join(KINDS),
                        help="fault sessions to draw from: kill, fail, two, readers (default all)")
    parser.add_argument("--fault-reuse", type=int, default=4,
                        help="faults tried on each drawn fault session (default 4)")
    parser.add_argument("--every-syscall", choices=SAVES + ("all",),
                        help="kill, then fail, each file system call of one save in turn, and stop")
    parser.add_argument("--summary", help="write the findings as JSON here")
    parser.add_argument("--keep", help="work in this folder and keep it")
    parser.add_argument("--check", nargs="+", metavar="CASE_DIR",
                        help="run saved cases again instead of fuzzing (a folder of case folders runs them all)")
    args = parser.parse_args()
    args.fault_kinds = args.fault_kinds.split(",")
    if any(k not in KINDS for k in args.fault_kinds) or not 0 <= args.fault_share <= 1:
        print("session_fuzz: --fault-kinds takes %s; --fault-share a share from 0 to 1" % ",".join(KINDS),
              file=sys.stderr)
        return 2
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
        if args.every_syscall:
            return every_syscall(args, work)
        if args.jobs > 1:
            return run_jobs(args, work)
        return Fuzzer(args, work).run()
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

