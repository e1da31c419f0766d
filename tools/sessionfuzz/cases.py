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

