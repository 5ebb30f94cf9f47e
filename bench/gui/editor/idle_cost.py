#!/usr/bin/env python3
"""What an open Daskell editor costs the UI thread: `gui-harness product --interactive`
on a staged Daskell product, 10 s with nothing changing and 10 s of a scripted knob
drag. Prints the UI thread's share of a core and the bytes it sends to the X server
(/proc/PID/task/PID/stat and io of the main thread, which runs the host loop and the
editor; the tree file the harness would rewrite at each idle is pointed at a folder so
that no file write is counted), per second and per drag frame (one frame per scripted
pointer move), beside the bytes of one full-window repaint. Beside the idle share it prints
what a process that does nothing but wake every 16 ms (the editor's idle and paint period)
costs on the same machine at the same time: the idle share cannot go below that floor, which
on a loaded virtual machine is near 1 %.

usage: xvfb-run -a -s "-screen 0 1280x1024x24" python3 idle_cost.py HARNESS STAGE_DIR SOURCE_DIR [SECONDS]
(build-rel/tools/gui-harness/gui-harness, build-rel/stage-daskell, the source tree;
run by hand, not in CI.)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HARNESS, STAGE, SOURCE = sys.argv[1:4]
SECONDS = float(sys.argv[4]) if len(sys.argv) > 4 else 10.0
sys.path.insert(0, os.path.join(SOURCE, "tests", "tools"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "gui", "editor"))
from daskell_stage import make_root  # noqa: E402
from editor_tree import Driven, find  # noqa: E402

WORK = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
TICKS = os.sysconf("SC_CLK_TCK")
MOD_LEVEL = "0,65535,774"
# Prints the share of a core it used while waking every 16 ms for argv[1] seconds.
WAKE_FLOOR = (
    "import os, sys, time\n"
    "t0, c0 = time.monotonic(), sum(os.times()[:2])\n"
    "end = t0 + float(sys.argv[1])\n"
    "while time.monotonic() < end:\n"
    "    time.sleep(0.016)\n"
    "print((sum(os.times()[:2]) - c0) / (time.monotonic() - t0))\n")


def counters(pid):
    """(CPU seconds, bytes written) of the process's main thread, which runs the host
    loop and the editor: with no command sent and no tree file written, its writes are
    its requests to the X server."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS
    with open("/proc/%d/task/%d/io" % (pid, pid)) as f:
        io = dict(line.split(": ") for line in f.read().splitlines())
    return cpu, int(io["wchar"])


def xdo(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, timeout=20)


def measure(pid, seconds, action=None):
    """(share of a core, bytes/s, bytes, action's result) over `seconds` of the loop."""
    cpu0, w0 = counters(pid)
    start = time.monotonic()
    result = action(seconds) if action else time.sleep(seconds)
    elapsed = time.monotonic() - start
    cpu1, w1 = counters(pid)
    return (cpu1 - cpu0) / elapsed, (w1 - w0) / elapsed, w1 - w0, result


def main():
    root = make_root(STAGE, WORK, program="Sine")
    share = os.path.join(WORK, "share")
    os.makedirs(os.path.join(share, "fonts"))
    for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
        shutil.copy(os.path.join("/usr/share/fonts/truetype/dejavu", name), os.path.join(share, "fonts", name))
    env = root.env(FONTCONFIG_FILE=os.path.join(SOURCE, "tests", "fixtures", "gui", "fonts.conf"),
                   XDG_DATA_HOME=share, XDG_DATA_DIRS=share, XDG_CACHE_HOME=os.path.join(WORK, "cache"))
    dump = subprocess.run([HARNESS, "product", "--product", root.product, "--idles", "2", "--dump-tree"], env=env,
                          capture_output=True, text=True, timeout=120).stdout
    _, rect = find([l[6:] for l in dump.splitlines() if l.startswith("tree: ")], "KV01Knob", MOD_LEVEL)
    if rect is None:
        raise SystemExit("no Mod Level knob in the tree: %s" % dump[-2000:])
    env["TESSIV_GUI_TREE_FILE"] = WORK
    s = Driven([HARNESS, "product", "--product", root.product, "--interactive"], env)
    pid = s.p.pid
    # First paint and whatever the engine settles after opening.
    time.sleep(1.0)

    floor = subprocess.Popen([sys.executable, "-c", WAKE_FLOOR, str(SECONDS)], stdout=subprocess.PIPE, text=True)
    idle_share, idle_rate, idle_bytes, _ = measure(pid, SECONDS)
    wake_floor = float(floor.communicate(timeout=SECONDS + 30)[0] or 0)

    # One full-window repaint: hiding and showing the host window exposes all of it.
    xdo("windowunmap", "--sync", int(s.host, 16))
    time.sleep(0.3)
    _, _, full, _ = measure(pid, 1.0, lambda _: xdo("windowmap", "--sync", int(s.host, 16)) or time.sleep(1.0))
    time.sleep(0.5)

    win = int(s.editor, 16)
    x, y = int((rect[0] + rect[2]) / 2), int((rect[1] + rect[3]) / 2)

    def drag(seconds):
        xdo("mousemove", "--window", win, x, y)
        time.sleep(0.05)
        xdo("mousedown", 1)
        moves, dy, step, end = 0, 0, 4, time.monotonic() + seconds
        while time.monotonic() < end:
            if not -60 <= dy + step <= 60:
                step = -step
            dy += step
            xdo("mousemove", "--window", win, x, y + dy)
            moves += 1
            time.sleep(0.03)
        xdo("mouseup", 1)
        return moves

    drag_share, drag_rate, drag_bytes, moves = measure(pid, SECONDS, drag)
    s.cmd("quit")

    print("idle_ui_share_percent=%.2f" % (100 * idle_share))
    print("idle_wake_floor_percent=%.2f" % (100 * wake_floor))
    print("idle_x_bytes_per_s=%.0f" % idle_rate)
    print("idle_x_bytes=%d" % idle_bytes)
    print("full_repaint_x_bytes=%d" % full)
    print("drag_ui_share_percent=%.2f" % (100 * drag_share))
    print("drag_x_bytes_per_s=%.0f" % drag_rate)
    print("drag_moves=%d" % moves)
    per_frame = drag_bytes / max(moves, 1)
    print("drag_x_bytes_per_frame=%.0f" % per_frame)
    print("drag_frame_of_full_repaint_percent=%.1f" % (100 * per_frame / max(full, 1)))
    shutil.rmtree(WORK, ignore_errors=True)


main()
