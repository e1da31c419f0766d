#!/usr/bin/env python3
"""Shows that two builds of velkaris-sim play and draw exactly the same game.

  tools/bench/same_game.py --before OLD_SIM --after NEW_SIM --data RUN_TREE [--out DIR]

For work that should change only speed.  Both builds play the same things
from the same files, and everything they write is compared byte for byte:
- screenshots every few frames of walks through the title, every menu
  screen, the high score tables, a game with thrust to its game over and
  the name keyboard it opens, and play with the pause menu open;
- each kept session case (tools/sessionfuzz/cases) played again: its
  pictures, frame trace, state log and the files it leaves;
- each kept replay (the cases' and the replay fuzz corpus's) and the
  walk's recorded game verified with a frame trace, and rendered as
  pictures of its playback with the banner.
Prints one line per comparison that differs and a summary; exits 1 if any
differ.
"""
import argparse
import filecmp
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))

# The walks: key scripts (frame, keys held from then on; a bare frame lets
# go) with their options.  Frame numbers need not hit a screen exactly: both
# builds get the same input, and the shots every few frames cover the rest.
MENU_WALK = """
140 down
142
144 down
146
148 down
150
152 return
154
200 escape
202
210 down
212
214 return
216
260 escape
262
270 down
272
274 return
276
320 escape
322
330 up
332
334 up
336
338 up
340
342 up
344
346 up
348
350 return
352
400 escape
402
410 up
412
414 return
416
460 escape
462
470 up
472
474 return
476
520 down
522
524 down
526
560 escape
562
570 escape
572
"""

PAUSE_WALK = """
2 x
100 x escape
102 x
140
150 down
152
170 up
172
200 escape
202
"""


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def tree(base, data, name, extra=None):
    path = os.path.join(base, name)
    shutil.copytree(data, path)
    for n in ('Velkaris.cfg', 'HiScore', 'controls.cfg', 'desktop.cfg'):
        p = os.path.join(path, n)
        if os.path.isdir(p):
            shutil.rmtree(p)
        elif os.path.exists(p):
            os.remove(p)
    for f in glob.glob(os.path.join(path, 'replay?')):
        os.remove(f)
    if extra:
        for f in os.listdir(extra):
            src = os.path.join(extra, f)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(path, f))
            else:
                shutil.copy(src, path)
    return path


def same_dirs(a, b):
    """The paths that differ between two folders, recursively."""
    out = []
    cmp = filecmp.dircmp(a, b)
    out += [os.path.join(a, n) for n in cmp.left_only + cmp.right_only]
    for n in cmp.common_files:
        if not filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False):
            out.append(os.path.join(a, n))
    for n in cmp.common_dirs:
        out += same_dirs(os.path.join(a, n), os.path.join(b, n))
    return out


class Compare:
    def __init__(self, sims, data, base):
        self.sims, self.data, self.base = sims, data, base
        self.differ, self.files, self.runs = [], 0, 0

    def both(self, label, make_args, extra=None):
        """Runs the same command with each build in its own copy of the run
        tree and output folder, then compares the outputs and the trees."""
        outs, trees = [], []
        for side, sim in (('before', self.sims[0]), ('after', self.sims[1])):
            t = tree(self.base, self.data, '%s-%s-tree' % (label, side), extra)
            o = os.path.join(self.base, '%s-%s-out' % (label, side))
            os.makedirs(o)
            r = run([sim] + make_args(t, o))
            # What it printed, with its own folders named alike.
            said = (r.stdout + r.stderr).replace(o, 'OUT').replace(t, 'TREE')
            with open(os.path.join(o, 'said'), 'w') as f:
                f.write(said + '\nexit %d\n' % r.returncode)
            outs.append(o)
            trees.append(t)
        self.runs += 1
        for a, b in ((outs[0], outs[1]), (trees[0], trees[1])):
            self.files += sum(len(fs) for _, _, fs in os.walk(a))
            diff = same_dirs(a, b)
            if diff:
                self.differ.append(label)
                for d in diff[:5]:
                    print('differs: %s: %s' % (label, os.path.relpath(d, self.base)))
        return trees, outs


def shots(frames, every, start=1):
    args = []
    for f in range(start, frames + 1, every):
        args += ['--shot', '%d:OUT/shot%05d.png' % (f, f)]
    return args


def with_out(args, o):
    return [a.replace('OUT', o) for a in args]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--before', required=True)
    parser.add_argument('--after', required=True)
    parser.add_argument('--data', required=True)
    parser.add_argument('--out', help='keep everything here (default: a removed scratch folder)')
    args = parser.parse_args()
    base = args.out or tempfile.mkdtemp(prefix='velkaris-same-')
    os.makedirs(base, exist_ok=True)
    c = Compare((os.path.abspath(args.before), os.path.abspath(args.after)), os.path.abspath(args.data), base)
    try:
        scripts = os.path.join(base, 'scripts')
        os.makedirs(scripts, exist_ok=True)
        for name, text in (('menus.keys', MENU_WALK), ('pause.keys', PAUSE_WALK)):
            with open(os.path.join(scripts, name), 'w') as f:
                f.write(text.lstrip())
        s = scripts + '/'
        c.both('walk-menus', lambda t, o: ['run', '--dir', t, '--clock', '777', '--frames', '600',
                                          '--keys', s + 'menus.keys', '--trace', o + '/trace'] +
               with_out(shots(600, 4), o))
        c.both('walk-pause', lambda t, o: ['run', '--dir', t, '--clock', '4242', '--frames', '240',
                                          '--start', 'arcade', '--keys', s + 'pause.keys',
                                          '--trace', o + '/trace'] + with_out(shots(240, 3), o))
        recorded = []
        for keys in sorted(glob.glob(os.path.join(TOP, 'tools', 'cross', 'games', '*.keys'))):
            with open(keys) as f:
                opts = f.readline().split(':', 1)[1].split()
            label = 'game-' + os.path.basename(keys)[:-5]
            # The game to its game over, then the name keyboard it opens for
            # a nameless player's first high score, left as it is.
            frames = int(opts[opts.index('--frames') + 1]) + 120
            opts[opts.index('--frames') + 1] = str(frames)
            trees, _ = c.both(label, lambda t, o: ['run', '--dir', t] + opts +
                              ['--keys', keys, '--trace', o + '/trace'] + with_out(shots(frames, 6), o))
            recorded += sorted(glob.glob(os.path.join(trees[0], 'replay?')))
        for case in sorted(glob.glob(os.path.join(TOP, 'tools', 'sessionfuzz', 'cases', '*'))):
            with open(os.path.join(case, 'case.json')) as f:
                meta = json.load(f)
            frames, clock = str(meta['frames']), str(meta['clock'])
            keys = os.path.join(case, 'keys')
            c.both('case-' + os.path.basename(case),
                   lambda t, o: ['run', '--dir', t, '--keys', keys, '--frames', frames, '--clock', clock,
                                 '--trace', o + '/trace', '--log', o + '/log'] +
                   with_out(shots(int(frames), 5), o), extra=case)
        replays = recorded + sorted(glob.glob(os.path.join(TOP, 'tools', 'sessionfuzz', 'cases', '*', 'replay?')))
        replays += sorted(glob.glob(os.path.join(TOP, 'tools', 'fuzz', 'corpus', 'fuzz_replay', 'mode?-skill?')))
        for i, replay in enumerate(replays):
            label = 'replay%02d-%s' % (i, os.path.basename(replay))
            c.both(label, lambda t, o: ['verify', replay, '--dir', t, '--trace', o + '/trace'])
            c.both(label + '-pictures', lambda t, o: ['render', replay, '--dir', t, '--png', o, '--every', '7'])
        print('%d runs by each build, %d files compared, %d runs differ%s'
              % (c.runs, c.files, len(c.differ), (': ' + ', '.join(c.differ)) if c.differ else ''))
        return 1 if c.differ else 0
    finally:
        if not args.out:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
