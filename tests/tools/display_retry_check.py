#!/usr/bin/python3
"""gui-harness against an X display that refuses its first connections, as a busy
server does when its listen queue is full: a stand-in display (an abstract socket of a
free display number) closes the first connections at once and passes the later ones on
to the real display. Refused twice, the harness opens its window on the third try;
refused always, it gives up after its five tries and says so.

usage: display_retry_check.py <gui-harness> <source dir>     (under xvfb-run: DISPLAY is the real one)
"""
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading

FAILURES = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        FAILURES.append(what)


def display_socket(number):
    return "\0/tmp/.X11-unix/X%d" % number


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def read_exactly(sock, size):
    data = b""
    while len(data) < size:
        part = sock.recv(size - len(data))
        if not part:
            break
        data += part
    return data


def refuse(client):
    """Answers a connection's setup request as a server that takes no more clients
    does: the request read whole, a "Failed" reply, the connection closed."""
    try:
        head = read_exactly(client, 12)
        if len(head) == 12:
            order = "<" if head[0:1] == b"l" else ">"
            name, data = struct.unpack(order + "HH", head[6:10])
            read_exactly(client, (name + 3) // 4 * 4 + (data + 3) // 4 * 4)
            reason = b"Maximum number of clients reached"
            padded = reason + b"\0" * ((4 - len(reason) % 4) % 4)
            client.sendall(struct.pack(order + "BBHHH", 0, len(reason), 11, 0, len(padded) // 4) + padded)
    except OSError:
        pass
    client.close()


class RefusingDisplay:
    """Closes the first `refuse` connections, passes the others on to the real display."""

    def __init__(self, real, refuse):
        self.real = real
        self.refuse = refuse
        self.accepted = 0
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        for number in range(200, 400):
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            try:
                self.listener.bind(display_socket(number))
            except OSError:
                continue
            self.number = number
            break
        else:
            raise RuntimeError("no free display number")
        self.listener.listen(16)
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.accepted += 1
            if self.accepted <= self.refuse:
                refuse(client)
                continue
            upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            upstream.connect(display_socket(self.real))
            threading.Thread(target=pump, args=(client, upstream), daemon=True).start()
            threading.Thread(target=pump, args=(upstream, client), daemon=True).start()


def authority_for(display, folder):
    """An authority file that lets the stand-in display's clients into the real one:
    the real display's cookie under the stand-in's number."""
    if not os.environ.get("XAUTHORITY"):
        return None
    listed = subprocess.run(["xauth", "list", os.environ["DISPLAY"]], capture_output=True, text=True).stdout.split()
    if len(listed) < 3:
        return None
    path = os.path.join(folder, "authority")
    subprocess.run(["xauth", "-f", path, "add", ":%d" % display, listed[1], listed[2]], check=True,
                   capture_output=True)
    return path


def run_harness(harness, source, display):
    # The window libraries keep start-up allocations for the process's life.
    env = dict(os.environ, DISPLAY=":%d" % display,
               LSAN_OPTIONS="suppressions=" + os.path.join(source, "tests", "fixtures", "gui", "x11.lsan"))
    with tempfile.TemporaryDirectory() as folder:
        authority = authority_for(display, folder)
        if authority:
            env["XAUTHORITY"] = authority
        return run_scene(harness, env)


def run_scene(harness, env):
    # The scene ends when its commands end; the window and its id are known by then.
    return subprocess.run([harness, "scene", "frame"], input="tree\n", env=env, capture_output=True,
                          text=True, timeout=120)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    harness, source = argv
    real = int(re.match(r"^:(\d+)", os.environ.get("DISPLAY", "")).group(1))

    display = RefusingDisplay(real, refuse=2)
    result = run_harness(harness, source, display.number)
    ready = re.search(r"^ready host=(0x[0-9a-f]+)", result.stdout, re.M)
    check(result.returncode == 0, "refused twice: the harness ends with 0 (%d: %s)"
          % (result.returncode, result.stderr.strip()[-300:]))
    check(ready is not None and int(ready.group(1), 16) != 0,
          "refused twice: its host window is made (%s)" % (ready.group(0) if ready else "no ready line"))
    check(display.accepted >= 3, "the harness tried again after each refusal (%d connections)" % display.accepted)

    display = RefusingDisplay(real, refuse=1000)
    result = run_harness(harness, source, display.number)
    check(result.returncode != 0, "refused always: the harness fails (%d)" % result.returncode)
    check("cannot open the X display" in result.stderr + result.stdout and "(5 tries)" in result.stderr + result.stdout,
          "refused always: it names the display and its five tries: %s" % (result.stderr.strip()[-300:]))
    check(display.accepted == 5, "refused always: five tries (%d connections)" % display.accepted)
    check("ready host=" not in result.stdout, "refused always: no ready line")

    print("%d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
