#!/usr/bin/python3
"""An open-loop HTTP load client for velkaris-server, loopback only.

Request i is sent at t0 + i / rate whatever became of the earlier ones (one
fresh connection each), and its latency runs from that scheduled time to the
end of the answer, so a server that stalls shows as latency rather than as
fewer requests. The count is bounded and every request has a timeout.

    tools/server/load.py --port P --rate 200 --count 3000 GET /api/tables/arcade/easy
    tools/server/load.py --port P --rate 100 --count 500 POST /api/replays --bodies DIR
    tools/server/load.py --port P --source 127.0.0.2 ...   (as another client)

With --bodies each POST takes the next file of DIR (in name order, wrapping
around), and the token X-Velkaris-Token is "load-" and the replay's player
name, so each name keeps one owner. Prints one JSON object: count, errors by
status ("timeout" and "connect" for those that had no answer), the rate sent
and latency percentiles in milliseconds. "late_sends" counts requests the
client itself sent over 5 ms behind their time (its own limit: one Python
process opens a connection a request), which the latencies then include.
"""

import argparse
import asyncio
import json
import os
import sys
import time

LOOPBACK = ("127.0.0.1", "localhost", "::1")


def replay_name(body):
    """The player name in a replay's 52-byte header (bytes 16..23)."""
    return body[16:24].split(b"\0", 1)[0].decode("latin-1")


def upload_headers(body):
    return {"X-Velkaris-Token": "load-" + replay_name(body), "Content-Type": "application/octet-stream"}


async def one_request(host, port, method, path, body, headers, timeout, source=None):
    """Sends one request on its own connection (from the local address
    source when given); returns the status (an int), or "timeout" /
    "connect"."""
    try:
        local = (source, 0) if source else None
        reader, writer = await asyncio.wait_for(asyncio.open_connection(host, port, local_addr=local), timeout)
    except asyncio.TimeoutError:
        return "timeout"
    except OSError:
        return "connect"
    try:
        head = f"{method} {path} HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n"
        for k, v in (headers or {}).items():
            head += f"{k}: {v}\r\n"
        if body is not None or method == "POST":
            head += f"Content-Length: {len(body or b'')}\r\n"
        writer.write(head.encode() + b"\r\n" + (body or b""))

        async def answer():
            status_line = await reader.readline()
            await reader.read()  # to the end: Connection: close
            return status_line

        status_line = await asyncio.wait_for(answer(), timeout)
        parts = status_line.split()
        return int(parts[1]) if len(parts) >= 2 and parts[1].isdigit() else "bad answer"
    except asyncio.TimeoutError:
        return "timeout"
    except OSError:
        return "connect"
    finally:
        writer.close()


def percentile(sorted_values, p):
    if not sorted_values:
        return None
    k = min(len(sorted_values) - 1, max(0, int(round(p / 100.0 * len(sorted_values) + 0.5)) - 1))
    return sorted_values[k]


async def run_async(host, port, method, path, rate, count, bodies=None, headers_for=None, timeout=10.0, source=None):
    if host not in LOOPBACK:
        raise ValueError("loopback only: --host must be 127.0.0.1, ::1 or localhost")
    loop = asyncio.get_running_loop()
    t0 = loop.time() + 0.05
    latencies = []
    statuses = {}
    late_sends = 0

    async def fire(i, scheduled):
        nonlocal late_sends
        delay = scheduled - loop.time()
        if delay > 0:
            await asyncio.sleep(delay)
        elif delay < -0.005:
            late_sends += 1  # the client itself could not keep the schedule
        body = bodies[i % len(bodies)] if bodies else None
        headers = headers_for(body) if (headers_for and body is not None) else {}
        # Several sources: each request from the next, as many clients.
        src = source[i % len(source)] if isinstance(source, (list, tuple)) else source
        status = await one_request(host, port, method, path, body, headers, timeout, src)
        latencies.append(loop.time() - scheduled)
        statuses[status] = statuses.get(status, 0) + 1

    # Tasks are started in batches as their time comes near, so that a long
    # run does not hold every pending task at once.
    tasks = []
    for i in range(count):
        scheduled = t0 + i / rate
        ahead = scheduled - loop.time()
        if ahead > 0.2:
            await asyncio.sleep(ahead - 0.1)
        tasks.append(asyncio.ensure_future(fire(i, scheduled)))
    await asyncio.gather(*tasks)
    elapsed = loop.time() - t0
    latencies.sort()
    ms = lambda v: None if v is None else round(v * 1000.0, 2)
    ok = sum(n for s, n in statuses.items() if isinstance(s, int) and s < 400)
    return {
        "method": method,
        "path": path,
        "rate": rate,
        "count": count,
        "elapsed_s": round(elapsed, 3),
        "ok": ok,
        "by_status": {str(k): v for k, v in sorted(statuses.items(), key=lambda kv: str(kv[0]))},
        "errors": count - ok,
        "late_sends": late_sends,
        "p50_ms": ms(percentile(latencies, 50)),
        "p90_ms": ms(percentile(latencies, 90)),
        "p99_ms": ms(percentile(latencies, 99)),
        "max_ms": ms(latencies[-1] if latencies else None),
    }


def run(host, port, method, path, rate, count, bodies=None, headers_for=None, timeout=10.0, source=None):
    return asyncio.run(run_async(host, port, method, path, rate, count, bodies, headers_for, timeout, source))


def main(argv):
    p = argparse.ArgumentParser(description="Open-loop load on velkaris-server over loopback.")
    p.add_argument("method", choices=["GET", "POST"])
    p.add_argument("path")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--rate", type=float, required=True, help="requests a second, fixed")
    p.add_argument("--count", type=int, required=True, help="requests in all (at most 1 000 000)")
    p.add_argument("--timeout", type=float, default=10.0, help="seconds per request")
    p.add_argument("--bodies", help="folder of replay files to POST in turn")
    p.add_argument("--source", help="local address to send from (127.x.y.z: another client)")
    a = p.parse_args(argv)
    if a.host not in LOOPBACK:
        p.error("loopback only: --host must be 127.0.0.1, ::1 or localhost")
    if a.source and not a.source.startswith("127."):
        p.error("loopback only: --source must be a 127.x.y.z address")
    if not 0 < a.rate <= 100000:
        p.error("--rate must be above 0 and at most 100000")
    if not 0 < a.count <= 1000000:
        p.error("--count must be 1..1000000")
    bodies = None
    if a.bodies:
        names = sorted(os.listdir(a.bodies))
        bodies = [open(os.path.join(a.bodies, n), "rb").read() for n in names]
        if not bodies:
            p.error("--bodies: the folder is empty")
    elif a.method == "POST":
        p.error("POST needs --bodies")
    result = run(a.host, a.port, a.method, a.path, a.rate, a.count, bodies,
                 upload_headers if bodies else None, a.timeout, a.source)
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
