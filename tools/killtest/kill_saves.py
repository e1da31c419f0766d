#!/usr/bin/env python3
"""Kills the game with SIGKILL while it plays, archives a high score and saves
its settings, and checks that what it leaves on disk is always whole.

    kill_saves.py --sim PATH --data RUN_TREE --kills N [--seed S] [--keep DIR]
                  [--verbose]

A handheld switched off in the middle of a save must not lose the player's
settings or high scores.  The game writes two kinds of file that such a cut
could damage: Velkaris.cfg (written to Velkaris.cfg.tmp, then renamed) and
the entries under HiScore/ (each rank that changes gets its new contents
staged as <entry>.new, a journal <table>.journal commits the change, and the
staged files are renamed into place; the next start finishes a committed
change and removes what an uncommitted one left).  This script plays one game after another with velkaris-sim in
a scratch copy of RUN_TREE and kills each one at a random moment, a good
share of them close to the end where the table and the settings are written.

Each round:
  1. set-up: a random mode and skill (the skill written into the settings
     file), a random keys file, and room in that mode's table so the game
     enters it (its lowest entries deleted where needed);
  2. the same game is run uninterrupted in a copy of that state: its result
     is the "new" state (checked as below too) and its duration T;
  3. the game is run again in the tree itself and killed after a random time:
     half uniform over [0, T], half aimed at the end of the run from what
     its files show (the first change of HiScore/, the writing of
     Velkaris.cfg.tmp, the completed recording);
  4. the game is started in the tree for one frame, as the player's next
     start would, and the tree is checked: the settings file is 132 bytes and is the old or
     the new one; every entry file is 52 + 2000 k bytes (k >= 1) with a
     header of its own table; each table's scores never increase down the
     ranks and no two of its files are the same; every entry that was there
     before is still there (only the old rank 5 of a full table may be
     dropped by the insertion), and any other file in the table is the new
     entry; the other tables are untouched; no other file is left in
     HiScore/ (what the kill left before that start is counted as
     leftovers).
The next round starts its game on whatever the kill left, so it also shows
that the game loads it.

The summary gives the outcome counts, the phase of the run each kill hit and
the leftover temporary files.  Each failure is one line naming the kill.  Exit
status 0 when every check passed, 1 when any failed, 2 for bad arguments or a
run tree that cannot be used.  The default seed is fixed, so a failing run can
be repeated exactly (the kill moments vary with the machine's load, the games
do not).
"""

import argparse
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from collections import Counter

MODES = ("classic", "arcade", "adrenaline")
MODE_CODES = ("cl", "ar", "ad")
SKILL_CODES = ("e", "h")
RANKS = 5

SETTINGS = "Velkaris.cfg"
SETTINGS_SIZE = 132
SKILL_OFFSET = 44        # int32 skillLevel in the settings record
RECORD_SLOT_OFFSET = 56  # int32 recordSlot
HEADER_SIZE = 52         # replay header: format, seed, score, height, name[8], mode, skill, ...
BLOCK_SIZE = 2000

# Run time limit of one uninterrupted game (the sanitizer build is slow).
RUN_TIMEOUT = 120
# How often a run's files are looked at, in seconds: often enough to
# time a kill within the table insertion, seldom enough to leave the game
# its processor.
POLL = 0.0005


def entry_name(mode, skill, rank):
    return "%s%s%02d" % (MODE_CODES[mode], SKILL_CODES[skill], rank)


def table_label(mode, skill):
    return "%s %s" % (MODES[mode], ("easy", "hard")[skill])


ENTRY_NAMES = {entry_name(m, s, r): (m, s, r)
               for m in range(3) for s in range(2) for r in range(1, RANKS + 1)}
TABLES = [(m, s) for m in range(3) for s in range(2)]


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class State:
    """What a run tree holds that the game writes."""

    def __init__(self, tree):
        self.cfg = read_file(os.path.join(tree, SETTINGS))
        self.cfg_tmp = file_stamp(os.path.join(tree, SETTINGS + ".tmp"))  # None: absent
        self.entries = {}   # entry name -> bytes
        self.others = []    # any other file name in HiScore/
        hi = os.path.join(tree, "HiScore")
        if os.path.isdir(hi):
            for name in sorted(os.listdir(hi)):
                if name in ENTRY_NAMES:
                    self.entries[name] = read_file(os.path.join(hi, name))
                else:
                    self.others.append(name)
        self.tmp_stamps = {name: file_stamp(os.path.join(hi, name)) for name in self.temporaries()}
        slot = 0
        if self.cfg is not None and len(self.cfg) >= RECORD_SLOT_OFFSET + 4:
            slot = struct.unpack_from("<i", self.cfg, RECORD_SLOT_OFFSET)[0]
        self.replay = read_file(os.path.join(tree, "replay%d" % slot)) if 0 <= slot <= 9 else None

    def table(self, mode, skill):
        return tuple(self.entries.get(entry_name(mode, skill, r)) for r in range(1, RANKS + 1))

    def temporaries(self):
        return list(self.others)

    def written_temporaries(self, before):
        """The temporary files written since the state before: the entry
        files' and, as "Velkaris.cfg.tmp", the settings'."""
        names = [n for n, stamp in self.tmp_stamps.items() if before.tmp_stamps.get(n) != stamp]
        if self.cfg_tmp is not None and self.cfg_tmp != before.cfg_tmp:
            names.append(SETTINGS + ".tmp")
        return names


def score_of(entry):
    return struct.unpack_from("<I", entry, 8)[0]


def check_state(state, old, new, played, reference):
    """The faults in state, one line each.  old and new are the states before
    and after the uninterrupted run; played is its (mode, skill)."""
    faults = []
    if state.cfg is None:
        faults.append("Velkaris.cfg is missing")
    elif len(state.cfg) != SETTINGS_SIZE:
        faults.append("Velkaris.cfg is %d bytes, not %d" % (len(state.cfg), SETTINGS_SIZE))
    elif state.cfg != old.cfg and state.cfg != new.cfg:
        faults.append("Velkaris.cfg is neither the old nor the new settings")

    for name, data in state.entries.items():
        mode, skill, _ = ENTRY_NAMES[name]
        if data is None:
            continue
        blocks, rest = divmod(len(data) - HEADER_SIZE, BLOCK_SIZE)
        if len(data) < HEADER_SIZE + BLOCK_SIZE or rest != 0:
            faults.append("HiScore/%s is %d bytes, not 52 + 2000 k" % (name, len(data)))
            continue
        fmt = struct.unpack_from("<I", data, 0)[0]
        game_mode, skill_level = struct.unpack_from("<ii", data, 24)
        if fmt != 1 or game_mode != mode + 1 or skill_level != skill:
            faults.append("HiScore/%s has the header of format %d, mode %d, skill %d"
                          % (name, fmt, game_mode, skill_level))
    for name in state.others:
        faults.append("HiScore/%s is left after the next start" % name)
    if state.cfg_tmp is not None:
        faults.append("%s.tmp is left after the next start" % SETTINGS)

    for mode, skill in TABLES:
        label = table_label(mode, skill)
        table = state.table(mode, skill)
        present = [(r + 1, e) for r, e in enumerate(table) if e is not None and len(e) >= 12]
        for (r1, e1), (r2, e2) in zip(present, present[1:]):
            if score_of(e2) > score_of(e1):
                faults.append("%s table: rank %d scores %d, above rank %d's %d"
                              % (label, r2, score_of(e2), r1, score_of(e1)))
        contents = [e for _, e in present]
        if len(set(contents)) != len(contents):
            faults.append("%s table holds two identical entries" % label)
        if (mode, skill) != played:
            if table != old.table(mode, skill):
                faults.append("%s table changed, though no game of it was played" % label)
            continue
        before = old.table(mode, skill)
        added = set(new.table(mode, skill)) - set(before) - {None}
        # Only a full table loses an entry: its rank 5 makes room.
        dropped = before[RANKS - 1] if None not in before else None
        for rank, entry in enumerate(before, start=1):
            if entry is not None and entry != dropped and entry not in table:
                faults.append("%s table lost its entry of rank %d (score %d)"
                              % (label, rank, score_of(entry)))
        for rank, entry in enumerate(table, start=1):
            if entry is not None and entry not in before and entry not in added:
                faults.append("%s table: rank %d is neither an old entry nor the new one" % (label, rank))
        if reference and not added:
            faults.append("%s table: the game did not enter it" % label)
    return faults


def played_phase(state, old, new, finished):
    """Where the run was when the kill arrived, as far as the files tell."""
    if finished:
        return "finished before the kill"
    table_old = all(state.table(m, s) == old.table(m, s) for m, s in TABLES)
    table_new = all(state.table(m, s) == new.table(m, s) for m, s in TABLES)
    written = state.written_temporaries(old)
    hi_tmp_new = [n for n in written if n != SETTINGS + ".tmp"]
    if state.cfg == new.cfg and table_new:
        return "after the settings save"
    if SETTINGS + ".tmp" in written:
        return "in the settings save"
    if table_new and not hi_tmp_new:
        return "between the table and the settings save"
    if not table_old or hi_tmp_new:
        return "in the table insertion"
    if state.replay == new.replay:
        return "game over, table not yet changed"
    return "in play"


def outcome(state, old, new, played):
    cfg = "old" if state.cfg == old.cfg else "new" if state.cfg == new.cfg else "other"
    m, s = played
    table = state.table(m, s)
    if table == old.table(m, s):
        tab = "old"
    elif table == new.table(m, s):
        tab = "new"
    else:
        tab = "in between"
    return "settings %s, table %s" % (cfg, tab)


def random_keys(rng):
    """Random holds of thrust, turn and fine control, then thrust held alone,
    which flies the ship into the rock so that every game ends soon."""
    lines = []
    frame = 2
    for _ in range(rng.randint(2, 10)):
        held = []
        if rng.random() < 0.65:
            held.append("x")
        turn = rng.choice(("", "", "left", "right"))
        if turn:
            held.append(turn)
        if rng.random() < 0.15:
            held.append("z")
        lines.append(" ".join([str(frame)] + held))
        frame += rng.randint(4, 50)
    lines.append("%d x" % frame)
    return "\n".join(lines) + "\n"


def set_skill(tree, skill):
    path = os.path.join(tree, SETTINGS)
    with open(path, "r+b") as f:
        f.seek(SKILL_OFFSET)
        f.write(struct.pack("<i", skill))


def delete_lowest(tree, mode, skill):
    """Deletes the lowest-placed entry of the table; False when it is empty."""
    for rank in range(RANKS, 0, -1):
        path = os.path.join(tree, "HiScore", entry_name(mode, skill, rank))
        if os.path.exists(path):
            os.remove(path)
            return True
    return False


def copy_tree(source, destination):
    if os.path.exists(destination):
        shutil.rmtree(destination)
    shutil.copytree(source, destination, symlinks=True)


def sim_command(sim, tree, mode, keys_path, clock):
    return [sim, "run", "--dir", tree, "--start", MODES[mode], "--until-game-over",
            "--keys", keys_path, "--clock", str(clock)]


def recover(sim, tree):
    """Starts the game in tree for one frame: what the player's next start
    does to the files a kill left.  Returns its exit status."""
    return subprocess.run([sim, "run", "--dir", tree, "--frames", "1"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT).returncode


def file_size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return None


def file_stamp(path):
    try:
        st = os.stat(path)
        return (st.st_ino, st.st_mtime_ns, st.st_size)
    except FileNotFoundError:
        return None


class Run:
    """One game of velkaris-sim in a run tree, watched from outside.

    Every POLL seconds it notes the moments at which the files the game
    writes at its end change, in seconds from the start: `complete`, when the
    replay file reaches its final size (the blocks before the last one reach
    it in whole buffers of 4096 bytes, and a replay, 52 + 2000 k bytes, is
    never a multiple of that); `table_start` and `table_done`, the first and
    the last change of HiScore/ (the last one puts the new entry in place);
    `save_start`, when Velkaris.cfg.tmp is written; `saved`, when Velkaris.cfg
    is replaced; `end`, when the process has ended."""

    def __init__(self, command, tree, slot):
        self.command = command
        self.replay = os.path.join(tree, "replay%d" % slot)
        self.hiscore = os.path.join(tree, "HiScore")
        self.cfg = os.path.join(tree, SETTINGS)
        self.cfg_tmp = self.cfg + ".tmp"
        self.events = {}
        self.status = None
        self.killed_at = None
        self.stderr = ""

    def play(self, final_size=None, kill_at=None, after=None, delay=0.0):
        """Runs the game.  It is killed kill_at seconds after its start, or
        delay seconds after the event named by after (final_size, the replay
        file's final size, tells when the recording is complete)."""
        first = {self.cfg: file_stamp(self.cfg), self.cfg_tmp: file_stamp(self.cfg_tmp),
                 self.hiscore: file_stamp(self.hiscore)}
        hi = first[self.hiscore]
        sizes = []  # (time, size) at each change of the replay file's size
        ev = self.events
        with tempfile.TemporaryFile() as err:
            start = time.monotonic()
            proc = subprocess.Popen(self.command, stdout=subprocess.DEVNULL, stderr=err)
            while proc.poll() is None:
                now = time.monotonic() - start
                size = file_size(self.replay)
                if not sizes or sizes[-1][1] != size:
                    sizes.append((now, size))
                    if final_size is not None and size == final_size:
                        ev.setdefault("complete", now)
                stamp = file_stamp(self.hiscore)
                if stamp != hi:
                    hi = stamp
                    ev.setdefault("table_start", now)
                    ev["table_done"] = now
                if "save_start" not in ev and file_stamp(self.cfg_tmp) != first[self.cfg_tmp]:
                    ev["save_start"] = now
                if "saved" not in ev and file_stamp(self.cfg) != first[self.cfg]:
                    ev["saved"] = now
                due = kill_at if after is None else ev[after] + delay if after in ev else None
                if (due is not None and now >= due) or now > RUN_TIMEOUT:
                    # Not yet reaped, so the pid is still this game's.
                    os.kill(proc.pid, signal.SIGKILL)
                    self.killed_at = now
                    break
                time.sleep(POLL if due is None else min(POLL, max(due - now, 0.0)))
            proc.wait()
            ev["end"] = time.monotonic() - start
            err.seek(0)
            self.stderr = err.read().decode(errors="replace")
        self.status = proc.returncode
        final = file_size(self.replay)
        ev["complete"] = next((t for t, size in sizes if size == final), ev["end"])
        return self

    def finished(self):
        """True when the game ended by itself (a kill sent to a process that
        had already exited but was not yet reaped changes nothing)."""
        return self.status != -signal.SIGKILL


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sim", required=True, help="the velkaris-sim program")
    parser.add_argument("--data", required=True, help="the staged run tree (build/data)")
    parser.add_argument("--kills", type=int, required=True, help="number of kills to send")
    parser.add_argument("--seed", type=int, default=20240613, help="random seed (fixed by default)")
    parser.add_argument("--keep", help="work in this folder and keep it (with the trees of failed kills)")
    parser.add_argument("--verbose", action="store_true", help="one line per kill")
    args = parser.parse_args()
    if args.kills < 1:
        parser.error("--kills must be at least 1")
    sim = os.path.abspath(args.sim)
    if not os.access(sim, os.X_OK):
        print("kill_saves: %s is not a program" % sim, file=sys.stderr)
        return 2
    if not os.path.isdir(os.path.join(args.data, "Images")):
        print("kill_saves: %s is not a staged run tree" % args.data, file=sys.stderr)
        return 2

    if args.keep:
        work = os.path.abspath(args.keep)
        os.makedirs(work, exist_ok=True)
    else:
        work = tempfile.mkdtemp(prefix="kill_saves.")
    try:
        return kill_rounds(args, sim, work)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


def kill_rounds(args, sim, work):
    rng = random.Random(args.seed)
    victim = os.path.join(work, "victim")
    reference = os.path.join(work, "reference")
    keys_path = os.path.join(work, "keys.txt")
    copy_tree(args.data, victim)
    for name in [SETTINGS, SETTINGS + ".tmp", "HiScore"] + ["replay%d" % n for n in range(10)]:
        path = os.path.join(victim, name)
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)

    # A first game, not killed, makes the settings file whose skill the
    # rounds set.
    with open(keys_path, "w") as f:
        f.write("2 x right\n")
    first = Run(sim_command(sim, victim, 0, keys_path, 1000), victim, 0).play()
    if first.status != 0 or not os.path.exists(os.path.join(victim, SETTINGS)):
        print("kill_saves: the first game failed (status %d)\n%s" % (first.status, first.stderr), file=sys.stderr)
        return 2

    failures = []
    outcomes = Counter()
    phases = Counter()
    leftovers = Counter()
    durations = []
    start_time = time.monotonic()
    for kill in range(1, args.kills + 1):
        mode = rng.randrange(3)
        skill = rng.randrange(2)
        played = (mode, skill)
        clock = rng.randrange(1, 1 << 32)
        with open(keys_path, "w") as f:
            f.write(random_keys(rng))
        command_for = lambda tree: sim_command(sim, tree, mode, keys_path, clock)
        set_skill(victim, skill)
        full = all(e is not None for e in State(victim).table(mode, skill))
        if full and rng.random() < 0.5:
            for _ in range(rng.randint(1, 2)):
                delete_lowest(victim, mode, skill)

        # The game deletes its replay slot's file when it starts; deleting
        # it first lets the kills below see when the new recording is complete.
        slot = struct.unpack_from("<i", State(victim).cfg, RECORD_SLOT_OFFSET)[0]
        slot_path = os.path.join(victim, "replay%d" % slot)
        if os.path.exists(slot_path):
            os.remove(slot_path)

        # The uninterrupted run; when its game does not enter the table, the
        # table's lowest entry goes and the game is run again.
        while True:
            old = State(victim)
            copy_tree(victim, reference)
            if args.keep:
                copy_tree(victim, os.path.join(work, "before"))
            ref = Run(command_for(reference), reference, slot).play()
            new = State(reference)
            if ref.status != 0:
                failures.append("kill %d: the game failed (status %d) on the state the previous kill left: %s"
                                % (kill, ref.status, " ".join(ref.stderr.strip().splitlines()[-1:])))
                break
            if new.table(mode, skill) != old.table(mode, skill) or not delete_lowest(victim, mode, skill):
                break
        if ref.status != 0:
            break
        duration = ref.events["end"]
        durations.append(duration)
        faults = check_state(new, old, new, played, reference=True)
        failures.extend("kill %d: uninterrupted run: %s" % (kill, f) for f in faults)

        # Half the kills anywhere in the run.  The other half aim at its end,
        # timed from events the game's files show, as a run's length varies
        # with the machine's load far more than its end lasts: a third within
        # the table insertion (from its first change of HiScore/), a third
        # within the settings save (from the temporary file's writing), a
        # third anywhere from the recording's completion to a little past
        # the end.
        victim_run = Run(command_for(victim), victim, slot)
        if rng.random() < 0.5:
            victim_run.play(kill_at=rng.uniform(0.0, duration))
        else:
            ev = ref.events
            aim = rng.random()
            if aim < 1 / 3 and "table_start" in ev:
                after, delay = "table_start", rng.uniform(0.0, ev["table_done"] - ev["table_start"] + 0.0005)
            elif aim < 2 / 3 and "save_start" in ev:
                after, delay = "save_start", rng.uniform(0.0, ev.get("saved", duration) - ev["save_start"] + 0.0005)
            else:
                after, delay = "complete", rng.uniform(0.0, 1.1 * (duration - ev["complete"]))
            victim_run.play(final_size=len(new.replay or b""), after=after, delay=delay)
        finished = victim_run.finished()
        sent = victim_run.killed_at if victim_run.killed_at is not None else victim_run.events["end"]
        raw = State(victim)
        recovered = recover(sim, victim)
        state = State(victim)
        faults = check_state(state, old, new, played, reference=False)
        if recovered != 0:
            faults.append("the next start failed (status %d)" % recovered)
        if finished and (state.cfg != new.cfg or any(state.table(m, s) != new.table(m, s) for m, s in TABLES)):
            faults.append("the run ended by itself but left another state than the uninterrupted one")
        failures.extend("kill %d (%s, %s %.3f s into a %.3f s run): %s"
                        % (kill, table_label(mode, skill), "finished" if finished else "killed",
                           sent, duration, f) for f in faults)
        result = outcome(state, old, new, played)
        phase = played_phase(raw, old, new, finished)
        outcomes[result] += 1
        phases[phase] += 1
        for name in raw.written_temporaries(old):
            # Named by kind: HiScore/<entry>.new, HiScore/<table>.journal, ...
            kind = name if name == SETTINGS + ".tmp" else \
                "HiScore/" + re.sub(r"^(cl|ar|ad)[eh]\d\d", "<entry>", re.sub(r"^(cl|ar|ad)[eh]\.", "<table>.", name))
            leftovers[kind] += 1
        if args.verbose:
            ev = ref.events
            print("kill %3d: %-17s run %.3f s, from its recording's end: table %.4f-%.4f, save %.4f-%.4f, "
                  "end %.4f; kill %+.4f: %s; %s%s"
                  % (kill, table_label(mode, skill), duration, ev.get("table_start", 0) - ev["complete"],
                     ev.get("table_done", 0) - ev["complete"], ev.get("save_start", 0) - ev["complete"],
                     ev.get("saved", 0) - ev["complete"], duration - ev["complete"],
                     sent - victim_run.events["complete"], phase, result, "  FAILED" if faults else ""))
        if faults and args.keep:
            saved = os.path.join(work, "failed", "kill%03d" % kill)
            copy_tree(os.path.join(work, "before"), os.path.join(saved, "before"))
            copy_tree(victim, os.path.join(saved, "after"))
            shutil.copy(keys_path, os.path.join(saved, "keys.txt"))
            with open(os.path.join(saved, "command.txt"), "w") as f:
                f.write(" ".join(command_for("DIR")) + "\n")
        if state.cfg is None or len(state.cfg) != SETTINGS_SIZE:
            break  # no settings record to set the next round's skill in

    kills = sum(phases.values())
    window = sum(n for p, n in phases.items()
                 if p in ("in the table insertion", "between the table and the settings save",
                          "in the settings save"))
    print("kill_saves: %d kills (seed %d), %.1f s, games of %.2f to %.2f s"
          % (kills, args.seed, time.monotonic() - start_time,
             min(durations, default=0), max(durations, default=0)))
    print("outcomes:")
    for name, n in sorted(outcomes.items()):
        print("  %-38s %d" % (name, n))
    print("where the kill hit:")
    for name in ("in play", "game over, table not yet changed", "in the table insertion",
                 "between the table and the settings save", "in the settings save",
                 "after the settings save", "finished before the kill"):
        print("  %-38s %d" % (name, phases[name]))
    print("kills inside the insertion and the save: %d" % window)
    left = State(victim)
    print("temporary files left by kills: %d%s" % (sum(leftovers.values()), "".join(
        "\n  %-38s %d" % (n, c) for n, c in sorted(leftovers.items()))))
    print("temporary files at the end: %d" % (len(left.temporaries()) + (0 if left.cfg_tmp is None else 1)))
    print("failures: %d" % len(failures))
    for line in failures:
        print("FAIL " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
