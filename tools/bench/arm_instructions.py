#!/usr/bin/env python3
"""Instructions per frame of the ARM console build, counted under qemu-user.

  tools/bench/arm_instructions.py [--arch armel] [--native build/velkaris-sim] [--arm-sim SIM]

Builds tools/bench/qemu_insn_count.c (a qemu plugin counting the guest's
instructions), then runs the ARM velkaris-sim (build-ARCH/, made by
tools/cross/build.sh) on scripted frames of several kinds, each twice with a
different number of frames, so that start-up drops out of the difference:
- menu: the main menu, nothing held;
- play: an Arcade game, thrust tapped on one frame in four (the ship hovers
  and digs);
- paused: the same game with the pause menu open;
- playback: the long Arcade game the benchmarks record, played back with
  its banner (verify --full draws every frame).
Prints the instructions of one frame of each, the same frames' count on
this machine's build (callgrind) for comparison, and the share of a 25 ms
frame they would take on a 200 MHz core at one instruction a cycle: a rough
guide, since a real core runs some instructions slower (loads that miss the
cache) and some faster.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
TRIPLES = {'armel': 'arm-linux-gnueabi', 'armhf': 'arm-linux-gnueabihf', 'arm64': 'aarch64-linux-gnu'}
QEMU = {'armel': 'qemu-arm', 'armhf': 'qemu-arm', 'arm64': 'qemu-aarch64'}
BUDGET = 200e6 * 0.025  # instructions in one 25 ms frame at 200 MHz, one a cycle


def tapping(first, last):
    return ''.join('%d x\n%d\n' % (f, f + 1) for f in range(first, last, 4))


def scenarios(scratch):
    keys = {
        'menu': '',
        'play': tapping(2, 5000),
        'paused': '2 x\n10\n20 escape\n22\n',
    }
    out = []
    for name, text in keys.items():
        path = os.path.join(scratch, name + '.keys')
        with open(path, 'w') as f:
            f.write(text)
        start = [] if name == 'menu' else ['--start', 'arcade']
        short, long_ = (200, 400) if name == 'menu' else (100, 300)
        out.append((name, short, long_, lambda n, tree, s=start, k=path: ['run', '--dir', tree, '--clock', '1000',
                                                                         '--frames', str(n), '--keys', k] + s))
    return out


def fresh_tree(scratch, name):
    tree = os.path.join(scratch, name)
    shutil.rmtree(tree, ignore_errors=True)
    shutil.copytree(os.path.join(TOP, 'build', 'data'), tree)
    for n in ('Velkaris.cfg', 'HiScore', 'desktop.cfg'):
        p = os.path.join(tree, n)
        shutil.rmtree(p) if os.path.isdir(p) else (os.path.exists(p) and os.remove(p))
    return tree


def arm_count(args, plugin, sim, argv):
    sysroot = os.path.join(TOP, 'build-' + args.arch, 'sysroot')
    t = TRIPLES[args.arch]
    cmd = [QEMU[args.arch], '-plugin', plugin, '-d', 'plugin', '-L', sysroot,
           '-E', 'LD_LIBRARY_PATH=/lib/%s:/usr/lib/%s:/usr/lib/%s/pulseaudio' % (t, t, t), sim] + argv
    run = subprocess.run(cmd, capture_output=True, text=True)
    for line in (run.stdout + run.stderr).splitlines():
        if line.startswith('instructions '):
            return int(line.split()[1])
    raise RuntimeError(' '.join(cmd) + ' gave no count:\n' + run.stderr[-1000:])


def native_count(args, argv, scratch):
    out = os.path.join(scratch, 'cg.out')
    cmd = ['valgrind', '--tool=callgrind', '--callgrind-out-file=' + out, args.native] + argv
    subprocess.run(cmd, capture_output=True, text=True)
    with open(out) as f:
        for line in f:
            if line.startswith('totals:'):
                return int(line.split()[1])
    raise RuntimeError('no callgrind total for ' + ' '.join(argv))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--arch', default='armel', choices=sorted(TRIPLES))
    parser.add_argument('--native', default=os.path.join(TOP, 'build', 'velkaris-sim'))
    parser.add_argument('--arm-sim', help='the ARM velkaris-sim (default: build-ARCH/velkaris-sim)')
    args = parser.parse_args()
    sim = args.arm_sim or os.path.join(TOP, 'build-' + args.arch, 'velkaris-sim')
    if not os.path.exists(sim):
        sys.exit('no %s: build it with tools/cross/build.sh %s' % (sim, args.arch))
    with tempfile.TemporaryDirectory(prefix='velkaris-arm-') as scratch:
        plugin = os.path.join(scratch, 'count.so')
        subprocess.run(['cc', '-shared', '-fPIC', '-O2', '-o', plugin, os.path.join(HERE, 'qemu_insn_count.c')],
                       check=True)
        rows = []
        for name, short, long_, argv in scenarios(scratch):
            counts = []
            for count in (lambda a: arm_count(args, plugin, sim, a), lambda a: native_count(args, a, scratch)):
                pair = []
                for n in (short, long_):
                    pair.append(count(argv(n, fresh_tree(scratch, 'tree'))))
                counts.append((pair[1] - pair[0]) / (long_ - short))
            rows.append((name, counts[0], counts[1]))
        # The playback: the long recorded game verified with every frame
        # drawn, less a start-up alone, over its frames.
        tree = fresh_tree(scratch, 'long')
        keys = os.path.join(scratch, 'long.keys')
        with open(keys, 'w') as f:
            f.write(tapping(2, 100000))
        subprocess.run([args.native, 'run', '--dir', tree, '--start', 'arcade', '--clock', '1000', '--frames',
                        '100000', '--keys', keys, '--until-game-over'], check=True, capture_output=True)
        replay = os.path.join(scratch, 'long.replay')
        shutil.copy(os.path.join(tree, 'replay0'), replay)
        out = subprocess.run([args.native, 'verify', replay, '--dir', tree], capture_output=True, text=True).stdout
        steps = int(dict(line.split(' ', 1) for line in out.splitlines() if ' ' in line)['frames'])
        start = [arm_count(args, plugin, sim, ['run', '--dir', fresh_tree(scratch, 'tree'), '--frames', '1']),
                 native_count(args, ['run', '--dir', fresh_tree(scratch, 'tree'), '--frames', '1'], scratch)]
        whole = [arm_count(args, plugin, sim, ['verify', replay, '--dir', tree, '--full']),
                 native_count(args, ['verify', replay, '--dir', tree, '--full'], scratch)]
        rows.append(('playback', (whole[0] - start[0]) / steps, (whole[1] - start[1]) / steps))
    print('%-10s %16s %16s %8s %24s' % ('frames', args.arch + ' instr', 'x86-64 instr', 'ratio',
                                        'of 25 ms at 200 MHz'))
    for name, arm, native in rows:
        print('%-10s %16.0f %16.0f %8.2f %23.1f%%' % (name, arm, native, arm / native, 100 * arm / BUDGET))


if __name__ == '__main__':
    main()
