#!/usr/bin/python3
"""What one hostile client leaves everyone else, over loopback.

    tools/server/flood.py [--build build] [--data RUN_TREE] [--seconds 30] [--games 3]

Starts `serve` on a scratch SQLite database with its default limits (32
connections per address, 10 uploads a minute per token and 30 per address)
and measures, each on a fresh database:

1. uploads flood: one token sends distinct recorded games (Arcade, 10 000
   frames or more, as measure.py records them) at 100 a second from
   127.0.0.2 for --seconds, while
   - other players (a new token and address each, from 127.0.1.x) upload a
     game every 2 s and poll it until its verdict: the time from the upload
     to the verdict, p50, p99 and the longest;
   - GET /api/tables/arcade/easy at 200 a second from 50 addresses
     (127.0.2.x): p50, p99 and errors (and, before the flood, the same for
     5 s without it);
   - the flood's answers by status (429 once its minute's allowance is
     spent);
2. connections: 1 000 connections from 127.0.0.2, half silent and half
   trickling a byte now and then, each reopened as soon as the server cuts
   it, while GET /api/tables/arcade/easy goes at 50 a second from others
   (127.0.2.x) for --seconds: every one of those must be answered.

With --no-limits the same runs against `serve --uploads-per-minute 0
--max-connections-per-address 512`, for comparison. How soon another
player's verdict comes also depends on the order the verifier takes the
queue in (the storage's), which this script does not change.
"""

import argparse
import asyncio
import json
import multiprocessing
import os
import resource
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load  # noqa: E402
import measure  # noqa: E402

TABLE = "/api/tables/arcade/easy"
# The table readers: 50 clients of their own addresses.
READERS = [f"127.0.2.{i}" for i in range(1, 51)]


async def http(port, method, path, body=None, headers=None, source=None, timeout=10.0):
    """One request on its own connection: (status or None, body bytes)."""
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0) if source else None), timeout)
    except (OSError, asyncio.TimeoutError):
        return None, b""
    try:
        head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        for k, v in (headers or {}).items():
            head += f"{k}: {v}\r\n"
        if body is not None:
            head += f"Content-Length: {len(body)}\r\n"
        writer.write(head.encode() + b"\r\n" + (body or b""))
        raw = await asyncio.wait_for(reader.read(), timeout)
        status = raw.split(b" ", 2)[1] if raw.startswith(b"HTTP/1.1 ") else b""
        return (int(status) if status.isdigit() else None), raw.split(b"\r\n\r\n", 1)[-1]
    except (OSError, asyncio.TimeoutError):
        return None, b""
    finally:
        writer.close()


def in_child(function, *args):
    """Runs asyncio.run(function(*args)) in a process of its own (the hostile
    client must not slow the measuring one's event loop); returns a
    function that waits for its result."""
    results = multiprocessing.Queue()
    child = multiprocessing.Process(target=lambda: results.put(asyncio.run(function(*args))), daemon=True)
    child.start()

    def wait():
        r = results.get(timeout=600)
        child.join(30)
        return r
    return wait


def pct(values, p):
    return None if not values else round(load.percentile(sorted(values), p), 3)


async def other_players(port, bodies, seconds, results):
    """A new player every 2 s: uploads one game and polls it to its verdict."""

    async def one(i, body):
        t0 = time.monotonic()
        status, answer = await http(port, "POST", "/api/replays", body, {"X-Velkaris-Token": f"player-{i}"},
                                    source=f"127.0.1.{1 + i % 250}")
        if status is None or status >= 300:
            results.append({"upload": status})
            return
        rid = json.loads(answer)["id"]
        while time.monotonic() - t0 < seconds + 120:
            status, answer = await http(port, "GET", f"/api/replays/{rid}")
            verdict = json.loads(answer).get("status") if status == 200 else None
            if verdict not in (None, "queued"):
                results.append({"verdict_s": time.monotonic() - t0, "verdict": verdict})
                return
            await asyncio.sleep(0.05)
        results.append({"verdict_s": None})

    tasks = []
    for i in range(int(seconds / 2)):
        tasks.append(asyncio.ensure_future(one(i, bodies[i])))
        await asyncio.sleep(2)
    await asyncio.gather(*tasks)


def flooding_token(body):
    return {"X-Velkaris-Token": "one-flooding-token"}


async def flood_figure(port, pid, bodies, seconds):
    # One player floods: every game under one name, as a token holds only a
    # few names; each is still a distinct game that the verifier plays whole.
    flood_bodies = [measure.with_name(b, "FLOODER") for b in bodies.take(int(100 * seconds))]
    player_bodies = bodies.take(int(seconds / 2) + 1)
    # The same reads first without the flood, to read the figure against
    # (on a shared machine most of a p99 is other programs' doing).
    quiet = await load.run_async("127.0.0.1", port, "GET", TABLE, 200, 1000, None, None, 10.0, READERS)
    players = []
    cpu0, verifier0 = measure.cpu_seconds(pid), measure.thread_cpu_seconds(pid, "verifier")
    flood = in_child(load.run_async, "127.0.0.1", port, "POST", "/api/replays", 100, len(flood_bodies), flood_bodies,
                     flooding_token, 10.0, "127.0.0.2")
    tables, _ = await asyncio.gather(
        load.run_async("127.0.0.1", port, "GET", TABLE, 200, int(200 * seconds), None, None, 10.0, READERS),
        other_players(port, player_bodies, seconds, players))
    flood = flood()
    verifier_cpu = measure.thread_cpu_seconds(pid, "verifier") - verifier0
    http_cpu = measure.cpu_seconds(pid) - cpu0 - verifier_cpu
    verdicts = [p["verdict_s"] for p in players if p.get("verdict_s") is not None]
    by_verdict = {}
    for p in players:
        by_verdict[p.get("verdict")] = by_verdict.get(p.get("verdict"), 0) + 1
    return {"figure": "upload_flood", "flood": {k: flood[k] for k in ("count", "by_status", "late_sends")},
            "tables": {k: tables[k] for k in ("count", "errors", "by_status", "p50_ms", "p99_ms", "max_ms", "late_sends")},
            "tables_without_flood": {k: quiet[k] for k in ("count", "errors", "p50_ms", "p99_ms", "max_ms")},
            "serve_cpu_s": {"verifier": round(verifier_cpu, 2), "the_rest": round(http_cpu, 2)},
            "players": len(players), "players_by_verdict": by_verdict, "players_failed": len(players) - len(verdicts),
            "verdict_p50_s": pct(verdicts, 50), "verdict_p99_s": pct(verdicts, 99),
            "verdict_max_s": round(max(verdicts), 3) if verdicts else None}


async def hold_connections(port, count, seconds):
    """count connections from 127.0.0.2 for seconds, each reopened whenever
    the server cuts it; the odd ones send a byte of a header that never ends
    every 2 s.  How many were opened in all."""
    stop = asyncio.Event()
    stats = {"opened": 0, "connect_errors": 0}

    async def slot(i):
        while not stop.is_set():
            try:
                reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=("127.0.0.2", 0))
            except OSError:
                stats["connect_errors"] += 1
                await asyncio.sleep(0.05)
                continue
            stats["opened"] += 1
            try:
                while not stop.is_set():
                    if i % 2:
                        writer.write(b"G")
                    try:
                        if await asyncio.wait_for(reader.read(1024), 2.0) == b"":
                            break  # cut by the server
                    except asyncio.TimeoutError:
                        pass
            except OSError:
                pass
            finally:
                writer.close()

    async def stop_later():
        await asyncio.sleep(seconds)
        stop.set()

    await asyncio.gather(stop_later(), *(slot(i) for i in range(count)))
    return stats


async def connections_figure(port, seconds):
    held = in_child(hold_connections, port, 1000, seconds + 4)
    await asyncio.sleep(2)  # let them pile up
    r = await load.run_async("127.0.0.1", port, "GET", TABLE, 50, int(50 * seconds), None, None, 5.0, READERS)
    stats = held()
    return {"figure": "connections", "held_by_one_address": 1000, "their_connections_opened": stats["opened"],
            "others": {k: r[k] for k in ("count", "ok", "errors", "by_status", "p50_ms", "p99_ms", "max_ms")}}


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(measure.TOP, "build"))
    p.add_argument("--data", default=None, help="run tree (default BUILD/data)")
    p.add_argument("--seconds", type=float, default=30, help="how long each load lasts")
    p.add_argument("--games", type=int, default=3, help="distinct recorded games")
    p.add_argument("--no-limits", action="store_true", help="turn the server's limits off, for comparison")
    args = p.parse_args(argv)
    server = os.path.join(args.build, "server", "velkaris-server")
    sim = os.path.join(args.build, "velkaris-sim")
    data = os.path.abspath(args.data or os.path.join(args.build, "data"))
    for path in (server, sim):
        if not os.access(path, os.X_OK):
            p.error(f"{path} is missing: build velkaris-server and velkaris-sim first")
    if not 1 <= args.seconds <= 600:
        p.error("--seconds must be 1..600")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 8192)), hard))
    extra = ["--uploads-per-minute", "0", "--max-connections-per-address", "512"] if args.no_limits else []
    work = tempfile.mkdtemp(prefix="velkaris-flood-")
    results = []
    try:
        games, frames = measure.record_games(sim, data, work, args.games)
        if not games:
            raise RuntimeError("no recorded game lasted 10 000 frames")
        bodies = measure.Bodies(games)
        for name, figure in (("flood", lambda port, pid: flood_figure(port, pid, bodies, args.seconds)),
                             ("connections", lambda port, pid: connections_figure(port, args.seconds))):
            folder = tempfile.mkdtemp(prefix=name + "-", dir=work)
            proc, port = measure.start_serve(server, "sqlite:" + os.path.join(folder, "scores.db"), folder, data,
                                             extra, limits=True)
            try:
                measure.log(f"{name}: serve on port {port}")
                r = asyncio.run(figure(port, proc.pid))
                r["limits"] = not args.no_limits
                r["mean_game_frames"] = round(sum(frames) / len(frames))
                results.append(r)
                print(json.dumps(r), flush=True)
            finally:
                proc.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for r in results:
        if r["figure"] == "upload_flood":
            print(f"# one token flooding uploads at 100/s: its answers {r['flood']['by_status']}; another "
                  f"player's verdict p50 {r['verdict_p50_s']} s, p99 {r['verdict_p99_s']} s, max "
                  f"{r['verdict_max_s']} s ({r['players']} players, {r['players_failed']} without a verdict); "
                  f"table reads at 200/s p50 {r['tables']['p50_ms']} ms, p99 {r['tables']['p99_ms']} ms, "
                  f"errors {r['tables']['errors']} (without the flood: p50 {r['tables_without_flood']['p50_ms']} ms, "
                  f"p99 {r['tables_without_flood']['p99_ms']} ms); serve's CPU meanwhile: verifier "
                  f"{r['serve_cpu_s']['verifier']} s, the rest {r['serve_cpu_s']['the_rest']} s")
        else:
            print(f"# 1 000 connections held from one address ({r['their_connections_opened']} opened in all): "
                  f"others' requests {r['others']['ok']} of {r['others']['count']} answered, p99 "
                  f"{r['others']['p99_ms']} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
