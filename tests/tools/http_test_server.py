#!/usr/bin/python3
"""A small HTTP server for download tests, on 127.0.0.1 only.

Prints its ephemeral port on the first line of standard output, then serves until
/quit, until its parent goes away, or for at most two minutes.

    /big        1 MiB without zero bytes, sent in chunks
    /big+1      one byte more than 1 MiB
    /nul        "abc", a zero byte, "def"
    /empty      an empty body
    /ua         the request's User-Agent as the body
    /missing    404 with a body
    /to-big     302 to /big
    /to-file    302 to a file: URL
    /stall      headers, then nothing
    /body/...   the current content of the file named by --body FILE (404 without)
"""
import http.server
import os
import sys
import threading
import time

MIB = 1 << 20
STOP = threading.Event()
BODY_FILE = None


def big_body(size):
    # Bytes 1..255 repeating: no zero byte, so the text form keeps them all.
    pattern = bytes(range(1, 256))
    return (pattern * (size // 255 + 1))[:size]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, status, body, chunks=1, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        step = max(1, len(body) // chunks)
        for start in range(0, len(body), step):
            self.wfile.write(body[start:start + step])
            self.wfile.flush()
            if chunks > 1:
                time.sleep(0.002)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        path = self.path
        if path == "/big":
            self.send_body(200, big_body(MIB), chunks=16)
        elif path == "/big+1":
            self.send_body(200, big_body(MIB + 1), chunks=16)
        elif path == "/nul":
            self.send_body(200, b"abc\0def")
        elif path == "/empty":
            self.send_body(200, b"")
        elif path == "/ua":
            self.send_body(200, self.headers.get("User-Agent", "").encode())
        elif path == "/missing":
            self.send_body(404, b"<html>not here</html>")
        elif path == "/to-big":
            self.redirect("/big")
        elif path == "/to-file":
            self.redirect("file:///etc/hostname")
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            STOP.wait(60)
        elif path.startswith("/body/") and BODY_FILE:
            with open(BODY_FILE, "rb") as f:
                self.send_body(200, f.read())
        elif path == "/quit":
            self.send_body(200, b"bye")
            STOP.set()
        else:
            self.send_body(404, b"unknown")


def watchdog(parent):
    deadline = time.monotonic() + 120
    while not STOP.wait(0.2):
        if os.getppid() != parent or time.monotonic() > deadline:
            break
    STOP.set()
    os._exit(0)


def main():
    global BODY_FILE
    if len(sys.argv) == 3 and sys.argv[1] == "--body":
        BODY_FILE = sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=watchdog, args=(os.getppid(),), daemon=True).start()
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    STOP.wait()
    time.sleep(0.1)  # let the /quit answer go out
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
