"""What every chip-render scenario check shares: its arguments, a scratch folder,
failure reporting and one render call.

Scripts take <chip-render> <measure.py> <fixtures folder> <check> as arguments.
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

CHIP_RENDER, MEASURE, FIXTURES, CHECK = sys.argv[1:5]
sys.path.insert(0, os.path.dirname(os.path.abspath(MEASURE)))
import measure  # noqa: E402,F401

OUT = tempfile.mkdtemp()
atexit.register(shutil.rmtree, OUT, True)


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def expect_near(name, value, target, tolerance):
    print("%s: %.4f (expected %.4f +- %.4f)" % (name, value, target, tolerance))
    if abs(value - target) > tolerance:
        fail(name)


def render(script, *extra):
    """Renders a script (absolute, or relative to the fixtures folder); returns the WAV path."""
    wav = os.path.join(OUT, os.path.basename(script) + ".wav")
    path = script if os.path.isabs(script) else os.path.join(FIXTURES, script)
    r = subprocess.run([CHIP_RENDER, path, *extra, "-o", wav], capture_output=True, text=True)
    if r.returncode != 0:
        fail("%s: %s" % (script, r.stderr))
    return wav
