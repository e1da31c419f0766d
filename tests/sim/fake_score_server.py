#!/usr/bin/python3
"""A stand-in score server for the tests of `velkaris-sim submit`.

Listens on a free port of 127.0.0.1, writes the port to --port-file once it
listens, and logs every request as one flat JSON line to --log (method, path,
the X-Velkaris-Token header, the body's length and SHA-256).  --mode says how
it answers:

  verify   POST: 202 with a new id (200 and the first id for a file sent
           before); GET: "queued" the first time, then "verified", or
           "refused" with a reason for a replay whose bytes hold REFUSE
  chunked  the same, every answer in chunked transfer encoding
  queued   GET answers "queued" for ever
  400, 403, 409, 413, 422, 429, 503, 500
           POST answers that status with a one-line error (429 with
           Retry-After: 30)
  silent   accepts connections and never answers
  huge, garbage, cut
           POST answers 100 KB of JSON, a line that is not HTTP, or 10 of
           the 100 bytes its Content-Length promises

It stops by itself after --lifetime seconds (default 120).
"""
import argparse
import hashlib
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ERRORS = {
    400: "token too long",
    403: "this player's uploads are refused",
    409: "the name ACE belongs to another player",
    422: "non-standard physics",
    429: "too many uploads",
    413: "a replay is at most 1 MiB",
    503: "storage unavailable",
    500: "internal error",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    log_lock = threading.Lock()
    ids = {}       # sha -> id
    verdicts = {}  # id -> (status, reason)
    asked = {}     # id -> GETs so far

    def log(entry):
        with log_lock, open(args.log, "a") as f:
            f.write(json.dumps(entry) + "\n")

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def answer(self, status, obj):
            body = json.dumps(obj).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            if status == 429:
                self.send_header("Retry-After", "30")
            self.send_header("Connection", "close")
            if args.mode == "chunked":
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for i in range(0, len(body), 5):
                    piece = body[i:i + 5]
                    ext = ";x=1" if i == 0 else ""
                    self.wfile.write(b"%x%s\r\n%s\r\n" % (len(piece), ext.encode(), piece))
                self.wfile.write(b"0\r\nX-Trailer: 1\r\n\r\n")
            else:
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            self.close_connection = True

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            sha = hashlib.sha256(body).hexdigest()
            log({"method": "POST", "path": self.path, "token": self.headers.get("X-Velkaris-Token", ""),
                 "length": length, "sha": sha})
            if args.mode == "huge":
                return self.answer(202, {"id": 1, "status": "queued", "pad": "x" * 100000})
            if args.mode in ("garbage", "cut"):
                self.wfile.write(b"hello there\r\n\r\n" if args.mode == "garbage" else
                                 b"HTTP/1.1 202 Accepted\r\nContent-Length: 100\r\n\r\n{\"id\": 1,")
                self.close_connection = True
                return
            if args.mode.isdigit():
                status = int(args.mode)
                return self.answer(status, {"error": ERRORS[status]})
            if self.path != "/api/replays":
                return self.answer(404, {"error": "no such path"})
            if sha in ids:
                n = ids[sha]
                return self.answer(200, {"id": n, "status": verdicts[n][0] if asked.get(n, 0) > 1 else "queued"})
            n = len(ids) + 1
            ids[sha] = n
            verdicts[n] = ("refused", "the replay\ndoes not reach its score") if b"REFUSE" in body else ("verified", None)
            return self.answer(202, {"id": n, "status": "queued"})

        def do_GET(self):
            log({"method": "GET", "path": self.path, "token": self.headers.get("X-Velkaris-Token", "")})
            prefix = "/api/replays/"
            n = int(self.path[len(prefix):]) if self.path.startswith(prefix) and self.path[len(prefix):].isdigit() else 0
            if n not in verdicts:
                return self.answer(404, {"error": "no such replay"})
            asked[n] = asked.get(n, 0) + 1
            status, reason = verdicts[n]
            if args.mode == "queued" or asked[n] == 1:
                status, reason = "queued", None
            self.answer(200, {"id": n, "status": status, "reason": reason, "mode": "arcade", "skill": "easy",
                              "name": "ACE", "score": 1200, "height": 340})

    if args.mode == "silent":
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(16)
        port = server.getsockname()[1]
        held = []

        def hold():
            while True:
                conn, _ = server.accept()
                held.append(conn)
                log({"method": "CONNECT", "path": "", "token": ""})

        threading.Thread(target=hold, daemon=True).start()
    else:
        server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        port = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(args.port_file + ".tmp", args.port_file)
    time.sleep(args.lifetime)
    return 0


if __name__ == "__main__":
    sys.exit(main())
