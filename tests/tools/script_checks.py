"""What the tool check scripts share: the list of failed checks and the WAV
measuring module from tools/wavcheck.py."""
import importlib.util
import os
import sys

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def load_wavcheck(source):
    spec = importlib.util.spec_from_file_location("wavcheck", os.path.join(source, "tools", "wavcheck.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def finish():
    if failures:
        print("%d failure(s)" % len(failures))
        sys.exit(1)
    print("ok")
