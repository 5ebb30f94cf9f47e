#!/usr/bin/env python3
"""The media player on a bare timer manager, through `media-dump play --trace`.
Usage: player_checks.py MEDIA_DUMP CHIPMUSIC_PY CHECK   (CHECK: streaming | dac)"""
import importlib.util, os, re, subprocess, sys, tempfile

DUMP, WRITER, CHECK = sys.argv[1:4]
WORK = tempfile.mkdtemp(prefix="player-")
failures = []

_spec = importlib.util.spec_from_file_location("chipmusic", WRITER)
chipmusic = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(chipmusic)


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def gen(name, script):
    path = os.path.join(WORK, name)
    with open(path, "wb") as f:
        f.write(chipmusic.build(script))
    return path


LINE = re.compile(r"frame=(\d+) (\w+) ?(.*)$")


def play(path, *args):
    r = subprocess.run([DUMP, "play", path, "--trace", *args], capture_output=True, timeout=60)
    err = r.stderr.decode(errors="replace")
    check("runtime error" not in err and "Sanitizer" not in err, f"{path} {args}: sanitizer report: {err}")
    events = []
    for line in r.stdout.decode().splitlines():
        m = LINE.match(line)
        if m:
            events.append((int(m.group(1)), m.group(2), m.group(3).split()))
    return events


def frames_of(events, name):
    return [f for f, n, _ in events if n == name]


def writes_script(body, chips="ym2413=3579545"):
    return f"format vgm\nheader {chips}\n{body}\nend\n"


TWO_WRITES = "wait 735\nw ym2413 0x10 0x22\nwait 735\nw ym2413 0x10 0x23"


def streaming():
    plain = gen("plain.vgm", writes_script(TWO_WRITES))
    ev = play(plain, "--seconds", "0.6")
    w = frames_of(ev, "onWrite")
    check(w[:4] == [735, 1470, 24255, 24990], f"writes at 735, 1470, then 24255 after the half-second restart: {w}")
    at_end = [(n, a) for f, n, a in ev if f == 1470 and n in ("onEnd", "silence", "setTime")]
    check(at_end == [("onEnd", ["4", "0"]), ("silence", ["4"]), ("setTime", ["0"])],
          f"end of a song without loop: {at_end}")

    cases = [
        (("--speed", "2"), [368, 735]),
        (("--at", "435", "pause", "--at", "435", "speed=2", "--at", "1000", "resume"), [1150]),
        (("--at", "100", "pause", "--at", "100", "pause", "--at", "200", "resume"), [835]),
        (("--at", "600", "close", "--at", "700", "resume"), []),
        (("--speed", "nan"), [735, 1470]),
        (("--speed", "inf"), [735, 1470]),
    ]
    for args, expected in cases:
        w = frames_of(play(plain, "--seconds", "0.04", *args), "onWrite")
        check(w[:len(expected)] == expected and (expected or not w), f"{args}: writes {w[:4]}, wanted {expected}")

    looped = gen("loop.vgm", writes_script("wait 735\nw ym2413 0x10 0x22\nloop\nwait 735\nw ym2413 0x10 0x23\nwait 100"))
    ev = play(looped, "--seconds", "0.1")
    loops = [(f, n, a) for f, n, a in ev if n in ("onLoop", "setTime")]
    check(loops[:2] == [(1570, "onLoop", ["4"]), (1570, "setTime", ["%.9g" % (735 / 44100)])],
          f"loop point: {loops[:2]}")
    w = frames_of(ev, "onWrite")
    check(w[:3] == [735, 1470, 2305], f"after the loop the body plays again: {w[:3]}")
    check(not frames_of(ev, "onEnd"), "a looping song never ends")

    # The loop point at the data end leaves a body without ticks: no loop at all.
    at_end = gen("loop-end.vgm", writes_script(TWO_WRITES + "\nloop"))
    ev = play(at_end, "--seconds", "0.6")
    check(not frames_of(ev, "onLoop") and frames_of(ev, "onEnd")[:1] == [1470],
          f"loop at the data end: loops {frames_of(ev, 'onLoop')[:3]}, ends {frames_of(ev, 'onEnd')[:2]}")
    check(frames_of(ev, "onWrite")[2:3] == [24255], "loop at the data end restarts after half a second")

    ticks = gen("ticks.vgm", writes_script("\n".join(f"wait 1\nw ym2413 0x10 {i}" for i in range(4))))
    w = frames_of(play(ticks, "--rate", "66150", "--seconds", "0.001"), "onWrite")
    intervals = [b - a for a, b in zip([0] + w, w)][:4]
    check(intervals == [2, 1, 2, 1], f"1-tick waits at 1.5 frames a tick: {intervals}")

    regular = "\n".join(["wait 735\nw ym2413 0x20 0"] * 100 + ["wait 882\nw ym2413 0x20 1"] * 10)
    ev = play(gen("frames.vgm", writes_script(regular)), "--seconds", "1.9")
    check(len(frames_of(ev, "onFrame")) == 110, f"frame waits: {len(frames_of(ev, 'onFrame'))} onFrame calls")
    irregular = "\n".join(f"wait {w}\nw ym2413 0x20 0" for w in (100, 3000, 7, 800, 12000, 50, 400))
    ev = play(gen("irregular.vgm", writes_script(irregular)), "--seconds", "1")
    check(not frames_of(ev, "onFrame"), "irregular waits count no frames")


def dac_script(block, start, rate_hex="22 56 00 00", extra=""):
    return ("format vgm\nheader ym2612=7670453\n" + block + f"\nraw 92 00 {rate_hex}\n" + start + "\n"
            f"{extra}wait 22050\nw ym2612 0x28 0x00\nwait 100\nend\n")


def stream_start(length):
    """Streams 0 over data bank 0 from offset 0, `length` samples (register 12)."""
    return ("raw 90 00 02 00 2a\nraw 91 00 00 01 00\n"
            f"raw 93 00 00 00 00 00 01 {length & 255:02x} {length >> 8 & 255:02x} 00 00")


def dac():
    block = "block 00 " + "".join("%02x" % ((i * 7) & 255) for i in range(100))
    path = gen("dac.vgm", dac_script(block, stream_start(100)))
    for args in [(), ("--at", "101", "pause", "--at", "150", "resume")]:
        ev = play(path, "--seconds", "1", *args)
        s = [(f, a) for f, n, a in ev if n == "onDACSample"]
        check(len(s) == 100 and all(a[0] == "84" for _, a in s), f"{args}: {len(s)} samples on channel 84")
        gaps = {b[0] - a[0] for a, b in zip(s, s[1:])}
        wanted = {2} if not args else {2, 51}
        check(gaps == wanted, f"{args}: samples every 2 frames: gaps {sorted(gaps)}")

    # A run longer than its block ends at the block's last sample.
    ev = play(gen("dac-long.vgm", dac_script(block, stream_start(300))), "--seconds", "1")
    check(len(frames_of(ev, "onDACSample")) == 100, f"long run: {len(frames_of(ev, 'onDACSample'))} samples")

    # Above the frame rate a stream gets one sample per frame.
    ev = play(gen("dac-fast.vgm", dac_script(block, stream_start(100), "ff ff ff ff")), "--seconds", "1")
    f = frames_of(ev, "onDACSample")
    check(len(f) == 100 and f[-1] - f[0] == 99, f"0xFFFFFFFF Hz: {len(f)} samples over {f[-1] - f[0] if f else 0} frames")

    # Register 13 on a PWM block of gain 8 sets both volumes to 8.
    pwm = "block 03 0008ff07"
    start = "raw 90 00 11 00 00\nraw 91 00 00 01 00\nraw 95 00 00 00 00"
    ev = play(gen("dac-pwm.vgm", dac_script(pwm, start)), "--seconds", "1")
    s = [a for _, n, a in ev if n == "onDACSample"]
    check([x[2:] for x in s] == [["-16376", "-16376"], ["16384", "16384"]], f"PWM gain 8: {s}")


{"streaming": streaming, "dac": dac}[CHECK]()
print("failures:", len(failures))
sys.exit(1 if failures else 0)
