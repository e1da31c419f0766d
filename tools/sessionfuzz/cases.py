"""Saved cases: a shrunk session with the files it starts from, written to a
folder of its own and read back for --check."""

import json
import os
import shutil

from gamefiles import SETTINGS, read, write
from running import Hold, script_text
from sessions import without_chords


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



def save_fault_case(out, kind, s, aim, violations):
    """A fault session: its starting files, keys and the fault, with the
    commands that play it again by hand."""
    folder = os.path.join(out, kind)
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(os.path.join(folder, "HiScore"))
    write(os.path.join(folder, SETTINGS), s.start["cfg"])
    for slot, data in s.start["slots"].items():
        write(os.path.join(folder, "replay%d" % int(slot)), data)
    for name, data in s.start["entries"].items():
        write(os.path.join(folder, "HiScore", name), data)
    with open(os.path.join(folder, "keys"), "w") as f:
        f.write(script_text(s.holds))
    meta = {"kind": kind, "frames": s.frames, "clock": s.clock, "holds": [h.to_list() for h in s.holds],
            "fault": aim, "violations": [repr(x) for x in violations]}
    with open(os.path.join(folder, "case.json"), "w") as f:
        json.dump(meta, f, indent=1)
    run = "velkaris-sim run --dir TREE --keys keys --frames %d --clock %d" % (s.frames, s.clock)
    with open(os.path.join(folder, "README"), "w") as f:
        f.write("%s\n\n" % "\n".join(repr(x) for x in violations))
        f.write("A fault session (%s, in the %s save).  In a run tree holding these files:\n" % (aim["kind"],
                                                                                           aim["save"]))
        if aim["kind"] in ("kill", "fail"):
            f.write("  strace -f -e trace=%s -e inject=%s:%s:when=%d %s\n"
                    % (aim["syscall"], aim["syscall"], aim["action"], aim["when"], run))
        else:
            f.write("  strace -f -e trace=%s -e inject=%s:%s:when=%d %s &\n"
                    % (aim["syscall"], aim["syscall"], aim["action"], aim["when"], run))
            f.write("  and meanwhile %s\n" % ("velkaris-sim verify / render FILE --dir TREE, again and again"
                                             if aim["kind"] == "readers" else "a second velkaris-sim run --dir TREE"))
        f.write("then the next start:\n  velkaris-sim run --dir TREE --frames 3\n"
                "The call aimed at: %s\n(Call numbers belong to the build that made this case: --check plays only "
                "the session, without the fault.)\n" % aim["call"])
    return folder
