#!/usr/bin/python3
"""Load figures for velkaris-server on this machine, over loopback.

    tools/server/measure.py [--build build] [--data RUN_TREE] [--db sqlite|postgresql|both]
                            [--work DIR] [--workers N] [--quick]

For each storage it starts a server on a scratch database (SQLite: one
`serve`, which verifies in its own thread; PostgreSQL: a scratch cluster made
as the postgres user, one `serve --workers 0` and N `work` processes) and
measures, each on a fresh database:

1. worker throughput: distinct recorded games of 10 000 frames or more
   (over four minutes of play each) are uploaded together, and once the
   queue is empty the replays verified are divided by the CPU seconds the
   verifiers used meanwhile: the work processes, or with SQLite serve's
   thread "verifier" (utime + stime from /proc/PID/stat and
   /proc/PID/task/TID/stat); the same per CPU second of the whole processes,
   which with SQLite includes serve taking the uploads, is given beside it;
2. upload throughput: open-loop uploads of distinct replays at rising rates
   (for PostgreSQL without work processes) until one fails or falls behind:
   the highest rate with no errors and a p99 under --max-p99-ms (250), and
   the highest whose answers all came in without errors and in time;
3. GET /api/tables/arcade/easy at 200 requests a second while a backlog of
   replays is being verified: p50, p99 (and, for comparison, for a third as
   many requests before, with the queue empty);
4. the server's resident memory (VmRSS) after 10 000 distinct uploads.

The games are recorded with velkaris-sim: Arcade games that hover, thrust
held one frame in four, with different --clock seeds, so each plays
differently (seeds whose game is over before 10 000 frames are passed
over). Distinct copies of one game differ in the player name in the header
(play does not depend on the name, so every copy verifies), and each name
uploads with a token of its own.

Everything runs at a bounded rate and count (a few minutes in all), and the
figures go to standard output as JSON lines and a summary.
"""

import argparse
import itertools
import json
import os
import shutil
import signal
import socket
import string
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load  # noqa: E402

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PG_BIN = "/usr/lib/postgresql/15/bin"
TICKS = os.sysconf("SC_CLK_TCK")


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def stat_cpu_seconds(path):
    """utime + stime from a /proc stat file (a process's or a thread's)."""
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def cpu_seconds(pid):
    """utime + stime of a live process, from /proc/PID/stat."""
    return stat_cpu_seconds(f"/proc/{pid}/stat")


def thread_cpu_seconds(pid, name):
    """utime + stime of the live process's threads called `name`, from
    /proc/PID/task/TID/stat (0 when it has none)."""
    total = 0.0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() != name:
                    continue
            total += stat_cpu_seconds(f"/proc/{pid}/task/{tid}/stat")
        except FileNotFoundError:
            continue  # the thread ended meanwhile
    return total


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- games -----------------------------------------------------------------

def hover_keys(path, frames):
    """Thrust (x) held one frame in four from frame 2 on, as
    benchmarks/bench_game.cpp's long game does."""
    with open(path, "w") as f:
        for frame in range(2, frames, 4):
            f.write(f"{frame} x\n{frame + 1}\n")


def record_games(sim, data, work, wanted, min_frames=10000):
    """Arcade games of at least min_frames frames, one per clock seed (seeds
    whose game ends sooner are passed over); returns the replays' bytes and
    their frame counts."""
    keys = os.path.join(work, "hover.keys")
    hover_keys(keys, 40000)
    games = []
    frames = []
    for clock in (1000 + 7919 * i for i in range(wanted * 5)):
        if len(games) == wanted:
            break
        tree = os.path.join(work, f"tree-{clock}")
        shutil.rmtree(tree, ignore_errors=True)
        shutil.copytree(data, tree)
        state = os.path.join(work, f"state-{clock}")
        subprocess.run([sim, "run", "--dir", tree, "--start", "arcade", "--clock", str(clock), "--keys", keys,
                        "--until-game-over", "--frames", "40000", "--state", state],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        values = dict(line.split(" ", 1) for line in open(state).read().splitlines() if " " in line)
        n = int(values["frames"])
        log(f"recorded clock {clock}: {n} frames, score {values['score'].strip()}")
        if n >= min_frames:
            with open(os.path.join(tree, "replay" + values.get("recordSlot", "0").strip()), "rb") as f:
                games.append(f.read())
            frames.append(n)
        shutil.rmtree(tree)
    return games, frames


def names():
    """Distinct player names of up to 8 capitals ("LAAAAAAA" ...), endless."""
    for length in range(4, 9):
        for letters in itertools.product(string.ascii_uppercase, repeat=length - 1):
            yield "L" + "".join(letters)


def with_name(replay, name):
    raw = name.encode("ascii")[:8].ljust(8, b"\0")
    return replay[:16] + raw + replay[24:]


class Bodies:
    """Distinct uploads: each game in turn under a new name."""

    def __init__(self, games):
        self.games = games
        self.names = names()

    def take(self, n):
        out = []
        for i in range(n):
            name = next(self.names)
            out.append(with_name(self.games[i % len(self.games)], name))
        return out


# --- processes ---------------------------------------------------------------

class Proc:
    def __init__(self, args, log_path, env=None):
        self.log_path = log_path
        self.log_file = open(log_path, "ab")
        self.p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=self.log_file, env=env)

    @property
    def pid(self):
        return self.p.pid

    def stop(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
            try:
                self.p.wait(20)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()
        self.log_file.close()


def start_serve(server, url, work, data, extra, limits=False):
    """serve on url; its upload limits off (these figures upload thousands
    of games from one address) unless limits."""
    if not limits:
        extra = ["--uploads-per-minute", "0"] + extra
    site = os.path.join(work, "site")
    os.makedirs(site, exist_ok=True)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("<!doctype html><title>Velkaris</title>\n")
    log_path = os.path.join(work, "serve.log")
    open(log_path, "w").close()
    proc = Proc([server, "serve", "--db", url, "--listen", "127.0.0.1:0", "--site", site, "--data", data] + extra,
                log_path)
    deadline = time.time() + 30
    while time.time() < deadline:
        for line in open(log_path):
            if '"event":"listening"' in line:
                return proc, json.loads(line)["port"]
        if proc.p.poll() is not None:
            break
        time.sleep(0.05)
    proc.stop()
    raise RuntimeError("serve did not start:\n" + open(log_path).read())


def metric(port, name):
    text = urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=10).read().decode()
    total = 0.0
    found = False
    for line in text.splitlines():
        if line.startswith(name) and (len(line) == len(name) or line[len(name)] in " {"):
            total += float(line.rsplit(" ", 1)[1])
            found = True
    return total if found else None


def wait_for_queue(port, limit_s):
    t0 = time.time()
    while time.time() - t0 < limit_s:
        if (metric(port, "velkaris_queue_depth") or 0) == 0:
            return True
        time.sleep(0.2)
    return False


def upload_all(port, bodies, rate):
    """Uploads at a fixed rate; all must be accepted."""
    r = load.run("127.0.0.1", port, "POST", "/api/replays", rate, len(bodies), bodies, load.upload_headers, 30.0)
    if r["errors"]:
        log("uploads refused:", json.dumps(r))
    return r


class Postgres:
    """A scratch cluster owned by postgres, on a private port."""

    def __init__(self, work):
        self.dir = tempfile.mkdtemp(prefix="velkaris-load-pg-", dir=work)
        self.data = os.path.join(self.dir, "data")
        self.sock = os.path.join(self.dir, "sock")
        os.makedirs(self.sock)
        shutil.chown(self.dir, "postgres", "postgres")
        shutil.chown(self.sock, "postgres", "postgres")
        self.port = free_port()
        run_pg = ["runuser", "-u", "postgres", "--"]
        subprocess.run(run_pg + [f"{PG_BIN}/initdb", "-D", self.data, "-A", "trust", "-U", "postgres"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(run_pg + [f"{PG_BIN}/pg_ctl", "-D", self.data, "-w", "-l", os.path.join(self.dir, "pg.log"),
                                 "-o", f"-p {self.port} -k {self.sock} -c listen_addresses=127.0.0.1", "start"],
                       check=True, stdout=subprocess.DEVNULL)
        self.count = 0

    def fresh_db(self):
        self.count += 1
        name = f"load{self.count}"
        subprocess.run(["runuser", "-u", "postgres", "--", f"{PG_BIN}/createdb", "-h", "127.0.0.1", "-p",
                        str(self.port), "-U", "postgres", name], check=True)
        return f"postgresql://postgres@127.0.0.1:{self.port}/{name}"

    def stop(self):
        subprocess.run(["runuser", "-u", "postgres", "--", f"{PG_BIN}/pg_ctl", "-D", self.data, "-m", "fast", "stop"],
                       stdout=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


class Setup:
    """serve on a fresh database, and for PostgreSQL `work` processes."""

    def __init__(self, args, backend, work, pg, workers=True):
        self.work = tempfile.mkdtemp(prefix=backend + "-", dir=work)
        self.workers = []
        if backend == "sqlite":
            url = "sqlite:" + os.path.join(self.work, "scores.db")
            self.serve, self.port = start_serve(args.server, url, self.work, args.data, [])
            self.verifiers = [self.serve]
        else:
            url = pg.fresh_db()
            self.serve, self.port = start_serve(args.server, url, self.work, args.data, ["--workers", "0"])
            for i in range(args.workers if workers else 0):
                self.workers.append(Proc([args.server, "work", "--db", url, "--data", args.data],
                                         os.path.join(self.work, f"work{i}.log")))
            self.verifiers = self.workers

    def verifier_cpu(self):
        """CPU seconds of the verifying: the work processes, or with SQLite
        serve's verifier thread (serve's HTTP threads, which take the
        uploads, are not counted, as PostgreSQL's serve is not)."""
        if self.workers:
            return self.process_cpu()
        return thread_cpu_seconds(self.serve.pid, "verifier")

    def process_cpu(self):
        """CPU seconds of every process of the setup that verifies."""
        return sum(cpu_seconds(p.pid) for p in self.verifiers)

    def stop(self):
        for p in self.workers:
            p.stop()
        self.serve.stop()


# --- the figures -------------------------------------------------------------

def worker_throughput(args, backend, pg, bodies):
    s = Setup(args, backend, args.work, pg)
    try:
        batch = bodies.take(args.verify_count)
        cpu0, whole0 = s.verifier_cpu(), s.process_cpu()
        t0 = time.time()
        up = upload_all(s.port, batch, 50)
        drained = wait_for_queue(s.port, 600)
        wall = time.time() - t0
        cpu, whole = s.verifier_cpu() - cpu0, s.process_cpu() - whole0
        verified = metric(s.port, "velkaris_replays_verified") or 0
        refused = metric(s.port, "velkaris_replays_refused") or 0
        return {"figure": "worker_throughput", "db": backend, "uploaded": up["ok"], "verified": verified,
                "refused": refused, "queue_drained": drained, "verifier_cpu_s": round(cpu, 2),
                "wall_s": round(wall, 2), "verifiers": len(s.verifiers),
                "replays_per_cpu_s": round((verified + refused) / cpu, 2) if cpu else None,
                "cpu_ms_per_replay": round(1000 * cpu / (verified + refused), 1) if verified + refused else None,
                "process_cpu_s": round(whole, 2),
                "replays_per_process_cpu_s": round((verified + refused) / whole, 2) if whole else None}
    finally:
        s.stop()


def upload_throughput(args, backend, pg, bodies):
    # With PostgreSQL the uploads are measured without work processes, which
    # would run on other machines; SQLite's serve verifies in a thread of its
    # own as they arrive.
    s = Setup(args, backend, args.work, pg, workers=False)
    steps = []
    best = None       # no errors, and p99 under --max-p99-ms
    best_pace = None  # no errors, and every answer in within a second of the schedule's end
    try:
        for rate in args.upload_rates:
            count = int(rate * args.step_seconds)
            r = load.run("127.0.0.1", s.port, "POST", "/api/replays", rate, count, bodies.take(count),
                         load.upload_headers, 10.0)
            r["db"] = backend
            steps.append(r)
            log(json.dumps(r))
            kept_pace = r["errors"] == 0 and r["elapsed_s"] <= args.step_seconds + 1.0
            if kept_pace:
                best_pace = rate
            if kept_pace and r["p99_ms"] is not None and r["p99_ms"] <= args.max_p99_ms:
                best = rate
            if not kept_pace:
                break
    finally:
        s.stop()
    return {"figure": "upload_throughput", "db": backend, "sustained_per_s": best, "kept_pace_per_s": best_pace,
            "criterion": f"no errors, p99 <= {args.max_p99_ms:g} ms", "steps": steps}


def table_latency(args, backend, pg, bodies):
    s = Setup(args, backend, args.work, pg)
    try:
        # Some verified games in the tables, then a backlog that keeps the
        # verifiers busy for the whole run.
        upload_all(s.port, bodies.take(10), 50)
        wait_for_queue(s.port, 120)
        idle = load.run("127.0.0.1", s.port, "GET", "/api/tables/arcade/easy", 200, args.table_count // 3, None,
                        None, 10.0)
        upload_all(s.port, bodies.take(args.backlog), 200)
        cpu0 = s.verifier_cpu()
        r = load.run("127.0.0.1", s.port, "GET", "/api/tables/arcade/easy", 200, args.table_count, None, None, 10.0)
        busy = s.verifier_cpu() - cpu0
        r.update({"figure": "table_latency", "db": backend, "verifier_cpu_s_meanwhile": round(busy, 2),
                  "queue_after": metric(s.port, "velkaris_queue_depth"),
                  "idle": {k: idle[k] for k in ("count", "errors", "p50_ms", "p99_ms", "max_ms")}})
        return r
    finally:
        s.stop()


def memory(args, backend, pg, bodies):
    # Without work processes, so the 10 000 stay stored (and queued) and
    # only serve's own memory is read. SQLite's serve verifies as it goes.
    s = Setup(args, backend, args.work, pg, workers=False)
    try:
        rss0 = rss_kib(s.serve.pid)
        r = upload_all(s.port, bodies.take(args.memory_count), args.memory_rate)
        rss1 = rss_kib(s.serve.pid)
        return {"figure": "memory", "db": backend, "uploads_accepted": r["ok"], "errors": r["errors"],
                "rss_start_kib": rss0, "rss_after_kib": rss1, "upload_p99_ms": r["p99_ms"]}
    finally:
        s.stop()


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(TOP, "build"))
    p.add_argument("--data", default=None, help="run tree (default BUILD/data)")
    p.add_argument("--db", choices=["sqlite", "postgresql", "both"], default="both")
    p.add_argument("--work", default=None, help="scratch folder (default: a temporary one, removed)")
    p.add_argument("--workers", type=int, default=2, help="work processes with PostgreSQL")
    p.add_argument("--games", type=int, default=6, help="distinct recorded games")
    p.add_argument("--max-p99-ms", type=float, default=250.0,
                   help="upload rates count as sustained while p99 stays under this and nothing fails")
    p.add_argument("--quick", action="store_true", help="smaller counts, for a first look")
    args = p.parse_args(argv)
    args.server = os.path.join(args.build, "server", "velkaris-server")
    args.sim = os.path.join(args.build, "velkaris-sim")
    args.data = os.path.abspath(args.data or os.path.join(args.build, "data"))
    args.verify_count = 12 if args.quick else 200
    args.backlog = 200 if args.quick else 1200                # more than the verifiers finish meanwhile
    args.table_count = 1000 if args.quick else 3000          # 5 s or 15 s at 200/s
    args.upload_rates = [50, 100, 200] if args.quick else [50, 100, 200, 300, 400, 600, 800]
    args.step_seconds = 3 if args.quick else 5
    args.memory_count = 1000 if args.quick else 10000
    args.memory_rate = 200
    for path in (args.server, args.sim):
        if not os.access(path, os.X_OK):
            p.error(f"{path} is missing: build velkaris-server and velkaris-sim first")
    own_work = args.work is None
    args.work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="velkaris-load-"))
    os.makedirs(args.work, exist_ok=True)
    os.chmod(args.work, 0o755)
    backends = ["sqlite", "postgresql"] if args.db == "both" else [args.db]
    pg = None
    results = []
    try:
        games, frames = record_games(args.sim, args.data, args.work, args.games)
        if not games:
            raise RuntimeError("no recorded game lasted 10 000 frames")
        results.append({"figure": "games", "count": len(games), "frames": frames,
                        "mean_frames": round(sum(frames) / len(frames))})
        print(json.dumps(results[-1]), flush=True)
        bodies = Bodies(games)
        for backend in backends:
            if backend == "postgresql":
                pg = Postgres(args.work)
            for figure in (worker_throughput, table_latency, upload_throughput, memory):
                log(f"{backend}: {figure.__name__}")
                r = figure(args, backend, pg, bodies)
                results.append(r)
                print(json.dumps(r), flush=True)
            if pg:
                pg.stop()
                pg = None
    finally:
        if pg:
            pg.stop()
        if own_work:
            shutil.rmtree(args.work, ignore_errors=True)
    print(f"# machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f} at the end")
    for r in results:
        if r["figure"] == "games":
            print(f"# {r['count']} distinct games of {r['mean_frames']} frames on average "
                  f"({r['mean_frames'] * 0.025 / 60:.1f} minutes of play)")
        elif r["figure"] == "worker_throughput":
            print(f"# {r['db']}: {r['replays_per_cpu_s']} replays verified per worker CPU second "
                  f"({r['cpu_ms_per_replay']} ms each, {r['verified']:.0f} verified, {r['refused']:.0f} refused); "
                  f"{r['replays_per_process_cpu_s']} per CPU second of the whole processes")
        elif r["figure"] == "upload_throughput":
            print(f"# {r['db']}: uploads sustained at {r['sustained_per_s']}/s ({r['criterion']}); "
                  f"accepted without errors and keeping pace up to {r['kept_pace_per_s']}/s; steps (rate: p50/p99 ms): "
                  + ", ".join(f"{st['rate']:g}: {st['p50_ms']}/{st['p99_ms']}"
                            + (f" ({st['late_sends']} sent late)" if st["late_sends"] else "") for st in r["steps"]))
        elif r["figure"] == "table_latency":
            print(f"# {r['db']}: GET /api/tables at 200/s while verifying: p50 {r['p50_ms']} ms, "
                  f"p99 {r['p99_ms']} ms, max {r['max_ms']} ms, errors {r['errors']} "
                  f"(queue idle: p50 {r['idle']['p50_ms']} ms, p99 {r['idle']['p99_ms']} ms)")
        elif r["figure"] == "memory":
            print(f"# {r['db']}: serve RSS {r['rss_start_kib']} KiB at start, {r['rss_after_kib']} KiB after "
                  f"{r['uploads_accepted']} uploads")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
