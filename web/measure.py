#!/usr/bin/python3
"""Figures of the web build against the native one, on this machine.

  web/measure.py [--frames 2000] [--real-play 20] [--site build-web/site]

- the page's whole frame (logic and drawing, shown on the canvas) in headless
  Chromium, timed with performance.now() over FRAMES frames of an Arcade
  game with thrust held and the particle pool kept full, after as many
  frames that let the browser compile the hot code, against the native
  benchmark of the same frame (BM_FramePlayFullPool);
- the Node runner's `verify` of a long recorded game against the native
  velkaris-sim's: frames per processor second of the whole run, and frames
  per second of the playback alone as `verify --timing` times it (Node's
  start and the WebAssembly compilation take about a third of a second);
- real play in the page: an Arcade game started from the menus with the
  keyboard, thrust tapped, for SECONDS (--real-play): the page's main
  thread busy time and its script time (Chromium's TaskDuration and
  ScriptDuration) as shares of one core;
- the page's download: each file and the total, plain and gzip-compressed;
- the time from opening the page to its title.

Needs the native build (build/, with its benchmarks) and ./velkaris.sh web's
build (build-web/).  Prints one line per figure.
"""
import argparse
import gzip
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import browser_test  # noqa: E402  (the server and Chromium set-up)


def native_frame_ms(scratch):
    bench = os.path.join(TOP, 'build', 'benchmarks', 'velkaris_benchmarks')
    out = os.path.join(scratch, 'bench.json')
    subprocess.run([bench, '--benchmark_filter=BM_FramePlayFullPool', '--benchmark_out=' + out,
                    '--benchmark_out_format=json', '--benchmark_repetitions=3',
                    '--benchmark_report_aggregates_only=true'],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        for b in json.load(f)['benchmarks']:
            if b['name'].endswith('_median'):
                return b['real_time'] / 1000.0  # microseconds to ms
    raise RuntimeError('no median in the benchmark output')


def long_replay(scratch):
    """An Arcade game that hovers and digs on one thrust frame in four."""
    tree = os.path.join(scratch, 'long')
    shutil.copytree(os.path.join(TOP, 'build', 'data'), tree)
    for name in ('Velkaris.cfg', 'HiScore'):
        path = os.path.join(tree, name)
        shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else (os.path.exists(path) and os.remove(path))
    keys = os.path.join(scratch, 'long.keys')
    with open(keys, 'w') as f:
        for frame in range(2, 100000, 4):
            f.write('%d x\n%d\n' % (frame, frame + 1))
    subprocess.run([os.path.join(TOP, 'build', 'velkaris-sim'), 'run', '--dir', tree, '--start', 'arcade',
                    '--clock', '1000', '--frames', '100000', '--keys', keys, '--until-game-over'],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(tree, 'replay0'), tree


def cpu_seconds(command):
    """The processor time (user and system) of a command, the least of
    three runs: the machine is shared, so wall time says little."""
    best = None
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        out = subprocess.run(command, capture_output=True, text=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if out.returncode != 0:
            raise RuntimeError(' '.join(command) + ' failed: ' + out.stderr[-400:])
        spent = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best = spent if best is None else min(best, spent)
    return best, out.stdout


def verify_fps(command, replay, tree):
    """Frames per processor second of a whole verify run (the least of
    three), and the playback's own frames per second as verify --timing
    times it without the program's start (the best of five)."""
    whole, out = cpu_seconds(command + ['verify', replay, '--dir', tree])
    frames = int(dict(line.split(' ', 1) for line in out.splitlines())['frames'])
    best = 0.0
    for _ in range(5):
        run = subprocess.run(command + ['verify', replay, '--dir', tree, '--timing'],
                             capture_output=True, text=True)
        for line in run.stderr.splitlines():
            if line.startswith('playback: '):
                best = max(best, float(line.rsplit(', ', 1)[1].split()[0]))
    return frames / whole, best, frames


def real_play(driver, page, seconds):
    """Shares of a core the page spends in real play: its main thread's
    busy time and its script alone, over `seconds` of an Arcade game with
    thrust tapped (0.1 s in every 0.4 s, so the ship hovers and digs)."""
    from selenium.webdriver.common.keys import Keys
    page.press(Keys.ENTER)          # Start Game
    page.press(Keys.ARROW_DOWN)     # Arcade
    page.press(Keys.ENTER)
    page.wait_for('an Arcade game', lambda: page.state() == browser_test.STATE_PLAYING, 15)
    driver.execute_cdp_cmd('Performance.enable', {'timeDomain': 'timeTicks'})

    def metrics():
        m = {x['name']: x['value'] for x in driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']}
        return m['Timestamp'], m['TaskDuration'], m['ScriptDuration']

    t0, task0, script0 = metrics()
    end = time.time() + seconds
    while time.time() < end:
        page.press('x', hold=0.1)   # and 0.15 s after it
        time.sleep(0.15)
    t1, task1, script1 = metrics()
    playing = page.state() == browser_test.STATE_PLAYING
    return (task1 - task0) / (t1 - t0), (script1 - script0) / (t1 - t0), t1 - t0, playing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--frames', type=int, default=2000)
    parser.add_argument('--real-play', type=float, default=20, metavar='SECONDS')
    parser.add_argument('--site', default=os.path.join(TOP, 'build-web', 'site'))
    parser.add_argument('--verifier', default=os.path.join(TOP, 'build-web', 'velkaris-verify.js'))
    args = parser.parse_args()
    site = args.site
    scratch = tempfile.mkdtemp(prefix='velkaris-measure-')
    try:
        total = total_gz = 0
        for name in sorted(os.listdir(site)):
            with open(os.path.join(site, name), 'rb') as f:
                data = f.read()
            packed = len(gzip.compress(data, 6))
            total += len(data)
            total_gz += packed
            print('download %-14s %9d bytes, %9d gzip-compressed' % (name, len(data), packed))
        print('download total %.2f MB, %.2f MB gzip-compressed' % (total / 1e6, total_gz / 1e6))

        replay, tree = long_replay(scratch)
        native_whole, native_play, frames = verify_fps([os.path.join(TOP, 'build', 'velkaris-sim')], replay, tree)
        node = shutil.which('node') or 'node'
        wasm_whole, wasm_play, _ = verify_fps([node, args.verifier], replay, tree)
        print('verify of %d frames, whole run: native %.0f frames/s, Node %.0f frames/s, ratio %.2f'
              % (frames, native_whole, wasm_whole, wasm_whole / native_whole))
        print('verify of %d frames, the playback alone: native %.0f frames/s, Node %.0f frames/s, ratio %.2f'
              % (frames, native_play, wasm_play, wasm_play / native_play))

        driver, server, url = browser_test.open_browser(site, scratch)
        try:
            page = browser_test.Page(driver)
            start = time.time()
            driver.get(url)
            page.wait_for('the title', lambda: page.state() == browser_test.STATE_TITLE)
            print('time to title: %.2f s' % (time.time() - start))
            page.wait_for('the main menu', lambda: page.state() == browser_test.STATE_MAIN_MENU, 15)
            # A first run lets the browser finish compiling the hot code
            # (it starts on its quick baseline compiler); the second is the
            # figure, the speed a player has after the first seconds.
            warm_ms = page.js('return Module._web_bench(arguments[0])', args.frames)
            web_ms = page.js('return Module._web_bench(arguments[0])', args.frames)
            print('whole frame, first %d frames (the browser still compiling): %.3f ms' % (args.frames, warm_ms))
            if args.real_play > 0:
                driver.get(url)
                page.wait_for('the main menu', lambda: page.state() == browser_test.STATE_MAIN_MENU, 30)
                busy, script, spent, playing = real_play(driver, page, args.real_play)
                print('real play for %.1f s%s: the page busy %.2f%% of a core, its script %.2f%%'
                      % (spent, '' if playing else ' (the game had ended by then)', 100 * busy, 100 * script))
        finally:
            driver.quit()
            server.shutdown()
        native_ms = native_frame_ms(scratch)
        print('whole frame, full particle pool: page %.3f ms (%d frames), native %.3f ms, ratio %.2f'
              % (web_ms, args.frames, native_ms, web_ms / native_ms))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
