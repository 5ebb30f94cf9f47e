#!/usr/bin/python3
"""tvk-cli open-url, dialog and download against fakes and a local server."""
import os
import subprocess
import sys
import tempfile

cli, fakes, server_script = sys.argv[1:4]
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(name)
        print(f"FAIL {name} {detail}")


def run(*args, env=None):
    return subprocess.run([cli, *args], capture_output=True, text=True, env=env, timeout=60)


with tempfile.TemporaryDirectory() as tmp:
    record = os.path.join(tmp, "opened")
    env = dict(os.environ, PATH=os.path.join(fakes, "bin") + ":" + os.environ["PATH"], FAKE_DESKTOP_LOG=record)

    # The one allowed address reaches xdg-open as exactly one argument.
    r = run("open-url", "https://example.org/a", env=env)
    check("open-url exit", r.returncode == 0, r.stderr)
    check("open-url argument", os.path.exists(record) and open(record).read() == "https://example.org/a\n")

    program = os.path.join(tmp, "run.txt")
    launcher = os.path.join(tmp, "app.desktop")
    for path, mode in ((program, 0o755), (launcher, 0o644)):
        with open(path, "w") as f:
            f.write("x\n")
        os.chmod(path, mode)
    for target in ("-x", "javascript:alert(1)", "ftp://h/f", program, launcher):
        os.remove(record) if os.path.exists(record) else None
        r = run("open-url", target, env=env)
        check(f"refused {target}", r.returncode == 1 and "E:" in r.stderr and "refused" in r.stderr, r.stderr)
        check(f"no child for {target}", not os.path.exists(record))

    # A save dialog through the fake zenity; the extension is added to the answer.
    denv = dict(os.environ, FAKE_DIALOG_LOG=os.path.join(tmp, "dialog"), FAKE_DIALOG_ANSWER="/x\n")
    r = run("dialog", "--zenity", os.path.join(fakes, "fake-dialog"), "--kdialog", "/nonexistent",
            "save", "T", "/d", "wav", env=denv)
    check("save dialog", r.returncode == 0 and r.stdout == "/x.wav\n", repr(r.stdout))

    # Neither program: the box prints its text and ends.
    r = run("dialog", "--zenity", "/nonexistent", "--kdialog", "/nonexistent", "okcancel", "T", "text")
    check("no program", "Tessiv OkCancel:T:text\n" in r.stdout and "answer: -1" in r.stdout, repr(r.stdout))

    # Downloads from the local server.
    server = subprocess.Popen(["/usr/bin/python3", server_script], stdout=subprocess.PIPE)
    try:
        base = f"http://127.0.0.1:{int(server.stdout.readline())}"
        nenv = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        r = subprocess.run([cli, "download", "--agent", "Castine/2.124", base + "/ua"],
                           capture_output=True, env=nenv, timeout=60)
        check("download text", r.returncode == 0 and r.stdout == b"Castine/2.124", repr(r.stdout))
        out = os.path.join(tmp, "big.bin")
        r = run("download", base + "/big", out, env=nenv)
        check("download file", r.returncode == 0 and os.path.getsize(out) == 1 << 20, r.stderr)
        r = run("download", base + "/missing", env=nenv)
        check("download 404", r.returncode == 1 and "E:" in r.stderr and "CURLCode: 22" in r.stderr, r.stderr)
    finally:
        server.kill()
        server.wait()

sys.exit(1 if failures else 0)
