#!/usr/bin/python3
"""The install as a user runs it: `cmake --install` with DESTDIR and prefix /usr lays
out the CLAP and VST3 modules where Linux hosts look for them and the system folder
at /opt/Tessiv/Castine; then both test hosts play A4 from those folders only.

usage: install_check.py <build dir> <clap_conformance> <vst3_conformance> <source dir>

Playing needs the installed /opt in place of the machine's: the hosts run in a
private mount namespace (root and unshare) with DESTDIR/opt bound over /opt, so
the engine is found through the installed configuration, with no
TESSIV_SYSTEM_ROOT. Without that the layout is still checked and the playing
part is reported as skipped (exit 77).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

FAILURES = []
SKIP = 77


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        FAILURES.append(what)


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def check_layout(dest):
    clap = os.path.join(dest, "usr/lib/clap/quorvella-Daskell.clap")
    vst3 = os.path.join(dest, "usr/lib/vst3/quorvella-Daskell.vst3/Contents/x86_64-linux/quorvella-Daskell.so")
    system = os.path.join(dest, "opt/Tessiv/Castine")
    product = os.path.join(dest, "opt/Tessiv/quorvella Daskell")
    for path in (clap, vst3, system + "/libCastine.so", system + "/Plugins/TessivOPLLEmu.so",
                 system + "/Plugins/Beatecho.so", system + "/Plugins/Hallmere.so",
                 product + "/Product.xml", product + "/bank.xml"):
        check(os.path.isfile(path), "installed " + os.path.relpath(path, dest))
    config = read_json(system + "/.config") or {}
    check(config.get("path") == "/opt/Tessiv/Castine/libCastine.so",
          "the system configuration names the installed engine: %r" % config.get("path"))
    check("1201" in config.get("Products", {}), "the system configuration lists product 1201")
    product_config = read_json(product + "/.config") or {}
    check(product_config.get("base_dir") == "/opt/Tessiv/quorvella Daskell",
          "the product configuration names its installed folder: %r" % product_config.get("base_dir"))
    return clap, vst3


def can_bind_opt():
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "true"], capture_output=True)
    return probe.returncode == 0


def in_namespace(dest, argv, env):
    """Runs argv with DESTDIR/opt bound over /opt, seen only by this process tree."""
    script = 'mount --bind "$1/opt" /opt && shift && exec "$@"'
    return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", dest] + argv,
                          env=env, capture_output=True, text=True, timeout=300)


def play(dest, clap, vst3, clap_host, vst3_host, source):
    sys.path.insert(0, os.path.join(source, "tools"))
    import wavcheck

    env = dict(os.environ)
    env.pop("TESSIV_SYSTEM_ROOT", None)
    env.pop("DISPLAY", None)
    home = os.path.join(dest, "home")
    os.makedirs(home, exist_ok=True)
    env["HOME"] = home

    out = os.path.join(dest, "a4.wav")
    clap_env = dict(env, TESSIV_TEST_CLAP_MODULE=clap)
    result = in_namespace(dest, [clap_host, "play", "--note", "69", "--out", out], clap_env)
    check(result.returncode == 0, "the CLAP host plays from the installed module (rc %d)" % result.returncode)
    if result.returncode != 0:
        print(result.stdout[-4000:])
        print(result.stderr[-4000:])
    else:
        rate, frames = wavcheck.read_wav(out)
        held = frames[20 * 512:60 * 512, 0]  # past the attack
        # The installed default program is the user patch, whose strongest partial
        # need not be the fundamental: A4 is a 440 Hz line with its peak on a harmonic.
        hz = wavcheck.peak_hz(held, rate)
        harmonic = round(hz / 440.0)
        level = wavcheck.level_at(held, rate, 440.0)
        check(harmonic >= 1 and abs(hz - 440.0 * harmonic) <= harmonic, "the CLAP host's peak is a harmonic of A4 (%.2f Hz)" % hz)
        check(level > -40.0, "the CLAP host hears 440 Hz above -40 dBFS (%.1f)" % level)

    vst3_env = dict(env, TESSIV_TEST_VST3_MODULE=vst3, TESSIV_TEST_INSTALLED="1")
    result = in_namespace(dest, [vst3_host, "--gtest_filter=vst3_real.PlaysA440AndLogsItsStart"], vst3_env)
    played = result.returncode == 0 and "[  PASSED  ] 1 test" in result.stdout and "SKIPPED" not in result.stdout
    check(played, "the VST3 host plays A4 from the installed bundle (rc %d)" % result.returncode)
    if not played:
        print(result.stdout[-4000:])
        print(result.stderr[-4000:])


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[4], file=sys.stderr)
        return 2
    build, clap_host, vst3_host, source = argv
    dest = tempfile.mkdtemp(prefix="install-", dir=os.environ.get("TMPDIR"))
    try:
        result = subprocess.run(["cmake", "--install", build, "--prefix", "/usr"],
                                env=dict(os.environ, DESTDIR=dest), capture_output=True, text=True)
        check(result.returncode == 0, "cmake --install with DESTDIR (rc %d)" % result.returncode)
        if result.returncode != 0:
            print(result.stdout + result.stderr)
            return 1
        clap, vst3 = check_layout(dest)
        if FAILURES:
            return 1
        if not can_bind_opt():
            print("skipped playing: binding the installed /opt needs root and unshare")
            return SKIP
        play(dest, clap, vst3, clap_host, vst3_host, source)
        return 1 if FAILURES else 0
    finally:
        shutil.rmtree(dest, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
