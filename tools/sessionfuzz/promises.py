"""What the game promises a player, checked after every session.  Each
promise names the kind a broken one is reported as.

After a session (promises checked from the session's state log, frame trace
and the files it leaves):
  replays      a finished live game leaves a replay in its slot that verifies
               (velkaris-sim verify) to its score and height, whose playback
               trace equals the game's own trace line for line and whose
               header names the game's mode, skill and player
               (replay-verify, replay-frames, trace-mismatch, replay-header,
               replay-missing);
  high scores  every new entry is a byte copy of the replay of a game that
               finished in the session and verifies to the score the table
               shows (entry-not-a-game, entry-verify); every table is in order
               (table-order); a table changes only when a game of its mode and
               skill finished (table-written); every entry that was in a table
               is still there, or was pushed out by better games: the table
               is full and every entry in it scores at least as much
               (entry-lost); no entry appears twice (entry-twice);
  playbacks    no playback and no attract mode writes a replay slot or an
               entry (slot-written, table-written); a playback never pauses
               and never turns into a live game (pause-in-playback,
               playback-turned-live); a playback that runs to its game over
               ends with the score and height its replay recorded
               (playback-result);
  settings     Velkaris.cfg is the starting one except for what the options
               menu changed: the gravity words, reserved120 and the reserved
               bytes never change, playMode is saved as 1, skill, replay slot
               and name are what the options menu last showed (the starting
               ones when it was not visited), and the volumes change only when
               the options menu was visited or a volume button was held
               (settings, and its variants by what the session did last);
  files        every replay or entry written is 52 + 2000 k bytes (k >= 1)
               (cut-short); a replay left by a game that did not finish is not
               a cut-short recording (unfinished-recording);
  the process  no crash, no sanitizer report, no hang (crash, sanitizer,
               hang); the desktop's Alt+Return never reaches the game: the
               session played without its chords ends the same (alt-return).

After a fault session (faults.py: the runner killed or a file system call
failing in a save, two runners on one folder, verify and render beside a
game), once the next start (a short run in the folder) has run:
  whole folder the next start runs (next-start); the folder holds only the
               names the game keeps: Velkaris.cfg, replay0..9, velkaris.lock,
               HiScore/<table><rank>, besides the run tree (leftover);
               Velkaris.cfg is whole, the old settings or the new (settings-torn);
  replays      every slot and every entry is whole and verifies, an entry in
               the table of its header (broken-replay, broken-entry);
  tables       each table is the old one or the one the same session leaves
               without the fault, never a mix (table-torn); nothing old is
               lost, nothing twice (entry-lost, entry-twice);
  the process  a failed call ends the run by its exit status, never a crash
               (fault-crash);
  neighbours   verify and render change nothing in the folder: the game
               beside them ends exactly as it does alone (changed-by-reader);
               of two runners started on one folder one refuses, touching
               nothing, and the folder ends as the other alone leaves it
               (two-runners).

Probes (probes.py): verify fed endless input ends within a time limit
(verify-endless); the replay banner is readable over every level picture
(banner-unreadable).
"""

import os
import re

from gamefiles import (BLOCK_SIZE, ENTER_NAME, FIXED_FIELDS, GAME_OVER, HEADER_SIZE, IN_GAME,
                       LIFE_LOST, MODE_CODES, OPTIONS_MENU, SETTINGS, SETTINGS_SIZE, SKILL_CODES, STATIC, TABLES,
                       digest, entry_name, header, read, unpack_settings, whole_length)
from running import finished, games_of, losses_of
from sessions import VOLUME_DOWN, VOLUME_UP, chords_sound, without_chords

# Which kind a session showing several is shrunk for: the closest to a
# cause first.
KIND_ORDER = ("crash", "sanitizer", "hang", "pause-in-playback", "playback-turned-live", "alt-return",
              "trace-mismatch", "replay-verify", "slot-written", "table-written", "entry-not-a-game",
              "playback-result", "settings-quit-in-playback", "settings-after-paused-playback",
              "settings-after-playback-turned-live", "settings", "unfinished-recording", "cut-short")

SANITIZER = re.compile(r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|"
                       r"UndefinedBehaviorSanitizer|Segmentation fault|Aborted")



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
    if (mode, skill) != (start["gameMode"], start["skill"]) or name != bytes.fromhex(game.name)[:8]:
        v.append(Violation("replay-header", "%s names mode %d skill %d player %r; the game was mode %d skill %d "
                           "player %r" % (what, mode, skill, name, start["gameMode"], start["skill"],
                                          bytes.fromhex(game.name)[:8])))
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

    v.extend(check_tables_kept(start["entries"], final["entries"]))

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



def check_tables_kept(before, after):
    """Every entry that was in a table is still in it, or was pushed out by
    better ones: the table is full and every entry in it scores at least as
    much.  No entry is there twice.  before and after map entry names to
    their bytes."""
    v = []
    for mode, skill in TABLES:
        names = [entry_name(mode, skill, r) for r in range(1, 6)]
        label = "table %s%s" % (MODE_CODES[mode - 1], SKILL_CODES[skill])
        now = [after[n] for n in names if after.get(n) is not None]
        scores = [h[0] if h else -1 for h in map(header, now)]
        for rank, name in enumerate(names, start=1):
            old = before.get(name)
            if old is None or old in now or header(old) is None:
                continue
            score = header(old)[0]
            if len(now) < 5 or min(scores) < score:
                v.append(Violation("entry-lost", "%s lost its rank %d entry (score %d) though %s"
                                   % (label, rank, score, "it has room (%d entries)" % len(now) if len(now) < 5
                                      else "an entry scoring %d stayed" % min(scores))))
        for i, data in enumerate(now):
            if data in now[:i]:
                v.append(Violation("entry-twice", "%s holds the same entry (score %d) twice"
                                   % (label, scores[i])))
                break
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


def good_replays(sim, res):
    """(data, losses, length) of each replay left in its slot by a finished
    live game that passes every check of a replay (whatever else the session
    showed): the pool's new replays."""
    every = games_of(res["log"])
    games = [g for g in every if g.start["mode"] == 1]
    with_trace = [g for g in every if (g.end or g.lines[-1])["traced"] > 0]
    if len(with_trace) == len(res["trace"]):
        for g, seg in zip(with_trace, res["trace"]):
            g.trace = seg
    out = []
    for slot in range(10):
        mine = [g for g in games if g.start["slot"] == slot]
        data = res["files"]["slots"].get(slot)
        if not mine or not finished(mine[-1]) or data is None or mine[-1].trace is None:
            continue
        g = mine[-1]
        if g.lines[-1]["traced"] > 0 and not check_replay(sim, data, g, "replay%d" % slot):
            out.append((data, losses_of(g), g.lines[-1]["traced"]))
    return out


# The names the game keeps in the player's folder, besides the run tree.
KEPT = {SETTINGS, "velkaris.lock", "HiScore", "controls.cfg", "desktop.cfg"} | {"replay%d" % k for k in range(10)}
ENTRIES = {entry_name(m, s, r) for m, s in TABLES for r in range(1, 6)}


def check_folder(sim, path, start, new, started_cfg, same_course=True):
    """The folder after a fault and the next start.  start is what the
    session started from, new what it leaves without the fault, started_cfg
    the settings a start makes of the starting ones and of the new ones.  A failed call may send
    the session another way (no high score screen, so the keys after it
    do something else): then only same_course=False, and the tables and the
    settings need only be whole, not the old or the new ones."""
    v = []
    extra = sorted(n for n in os.listdir(path) if n not in KEPT and n not in STATIC)
    hi = os.path.join(path, "HiScore")
    if os.path.isdir(hi):
        extra += sorted("HiScore/" + n for n in os.listdir(hi) if n not in ENTRIES)
    if extra:
        v.append(Violation("leftover", "the folder holds %s, which the game does not keep" % ", ".join(extra)))
    cfg = read(os.path.join(path, SETTINGS))
    if cfg is None or len(cfg) != SETTINGS_SIZE or (same_course and cfg not in [start["cfg"], new["cfg"]] + list(started_cfg)):
        v.append(Violation("settings-torn", "Velkaris.cfg is %s bytes and neither the old settings nor the new"
                           % size(cfg)))
    elif any(unpack_settings(cfg)[n] != unpack_settings(start["cfg"])[n] for n in FIXED_FIELDS):
        v.append(Violation("settings-torn", "Velkaris.cfg lost the player's gravity or reserved words"))
    final = {"slots": {}, "entries": {}}
    for k in range(10):
        data = read(os.path.join(path, "replay%d" % k))
        if data is None:
            continue
        final["slots"][k] = data
        if data == start["slots"].get(k):
            continue                 # the player's own file, whatever it holds
        if not whole_length(data) or sim.verify(data)[0] != 0:
            v.append(Violation("broken-replay", "replay%d (%d bytes) does not verify" % (k, len(data))))
    for name in sorted(ENTRIES):
        data = read(os.path.join(hi, name))
        if data is None:
            continue
        final["entries"][name] = data
        h = header(data)
        if not whole_length(data) or h is None or entry_name(h[3], h[4], 1)[:3] != name[:3] \
                or sim.verify(data)[0] != 0:
            v.append(Violation("broken-entry", "HiScore/%s (%d bytes) is not a whole replay of its table that "
                               "verifies" % (name, len(data))))
    for mode, skill in TABLES:
        names = [entry_name(mode, skill, r) for r in range(1, 6)]
        now = [final["entries"].get(n) for n in names]
        if same_course and now not in ([start["entries"].get(n) for n in names],
                                       [new["entries"].get(n) for n in names]):
            v.append(Violation("table-torn", "table %s%s is neither the old one nor the new one: %s"
                               % (MODE_CODES[mode - 1], SKILL_CODES[skill],
                                  " ".join(str(header(d)[0]) if header(d) else "-" for d in now))))
    v.extend(check_tables_kept(start["entries"], final["entries"]))
    return v
