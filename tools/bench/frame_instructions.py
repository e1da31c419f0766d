#!/usr/bin/env python3
"""Instructions per frame of every frame kind, counted by callgrind.

  tools/bench/frame_instructions.py [--bench build/benchmarks/velkaris_benchmarks]
                                    [--filter REGEX] [--valgrind valgrind]

Runs each BM_Frame... benchmark and BM_BlitDoubled once under callgrind and
prints the instructions of one measured frame (the benchmark's timed calls
of BenchFrame, or of BlitDoubled for the doubling copy), and each as a
multiple of the doubling copy and of play with a full particle pool.
Instruction counts hardly move with the machine's load, unlike times.  A
benchmark binary built for another processor (the armel cross build) is
counted the same way under that processor's valgrind or qemu-user and
valgrind; --valgrind names the command.
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
FLOOR = 'BM_BlitDoubled'
PLAY = 'BM_FramePlayFullPool'


def edge_cost(path, caller, callee):
    """Calls from functions whose names contain `caller` to the function
    named `callee`, and the instructions spent in those calls, from a
    callgrind output file (names may be compressed to ids)."""
    names = {}
    fn = cfn = None
    calls = cost = 0
    pending = False
    with open(path) as f:
        for line in f:
            m = re.match(r'^(c?fn)=\((\d+)\)(?: (.*))?$', line.rstrip('\n'))
            if m:
                kind, ident, name = m.groups()
                if name is not None:
                    names[ident] = name
                if kind == 'fn':
                    fn = names.get(ident, '')
                else:
                    cfn = names.get(ident, '')
                continue
            if line.startswith('calls='):
                if fn and caller in fn and cfn == callee:
                    calls += int(line.split()[0][len('calls='):])
                    pending = True
                continue
            if pending:
                # The line after calls= holds the position and the call's
                # inclusive cost.
                cost += int(line.split()[1])
                pending = False
    return calls, cost


def count(bench, valgrind, name, callee, scratch):
    out = os.path.join(scratch, name + '.cg')
    cmd = shlex.split(valgrind) + ['--tool=callgrind', '--callgrind-out-file=' + out,
                                   '--toggle-collect=*' + name + '*',
                                   bench, '--benchmark_filter=^' + name + '$', '--benchmark_min_time=0.3']
    run = subprocess.run(cmd, capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(' '.join(cmd) + ' failed:\n' + run.stderr[-2000:])
    calls, cost = edge_cost(out, name, callee)
    if calls == 0:
        raise RuntimeError(name + ': no measured calls of ' + callee + ' found')
    return cost / calls, calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--bench', default=os.path.join(TOP, 'build', 'benchmarks', 'velkaris_benchmarks'))
    parser.add_argument('--filter', default='', help='only frame kinds whose names match')
    parser.add_argument('--valgrind', default='valgrind')
    args = parser.parse_args()
    listed = subprocess.run([args.bench, '--benchmark_list_tests=true'], capture_output=True, text=True,
                            check=True).stdout.split()
    frames = [n for n in listed if n.startswith('BM_Frame') and re.search(args.filter, n)]
    with tempfile.TemporaryDirectory(prefix='velkaris-instr-') as scratch:
        floor, _ = count(args.bench, args.valgrind, FLOOR, 'BlitDoubled(SDL_Surface*, SDL_Surface*, SDL_Rect const&)',
                         scratch)
        results = {n: count(args.bench, args.valgrind, n, 'BenchFrame()', scratch) for n in frames}
    play = results.get(PLAY, (0, 0))[0]
    print('%-24s %14s %12s %10s %8s' % ('frame', 'instructions', 'x doubling', 'x play', 'frames'))
    print('%-24s %14.0f %12.2f' % (FLOOR, floor, 1.0))
    for name in frames:
        per, calls = results[name]
        print('%-24s %14.0f %12.2f %10s %8d' % (name, per, per / floor, '%.2f' % (per / play) if play else '-', calls))


if __name__ == '__main__':
    sys.exit(main())
