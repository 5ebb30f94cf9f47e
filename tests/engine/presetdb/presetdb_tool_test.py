#!/usr/bin/python3
"""The preset database end to end: presetdb-tool (and castine-probe) on fixture
products, with the sqlite3 program and python's sqlite3 module as independent readers.

usage: presetdb_tool_test.py GROUP TOOL SOURCE_DIR [PROBE LIBRARY PLUGIN_DIR]
"""
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import presetdb_fixtures as fx  # noqa: E402

GROUP, TOOL, SOURCE = sys.argv[1:4]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


class Env:
    def __init__(self):
        self.root = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
        self.home = os.path.join(self.root, "home")
        self.system = os.path.join(self.root, "system")
        os.makedirs(self.home)
        self.db = os.path.join(self.home, ".config/Tessiv/Castine/DBs/dbPresets.db")
        self.env = dict(os.environ, HOME=self.home, TESSIV_SYSTEM_ROOT=self.system,
                        TMPDIR=self.root)

    def tool(self, *args, timeout=120):
        p = subprocess.run([TOOL] + [str(a) for a in args], env=self.env, capture_output=True,
                           timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def rows(self, sql):
        con = sqlite3.connect(self.db)
        con.text_factory = bytes
        try:
            return con.execute(sql).fetchall()
        finally:
            con.close()

    def cli(self, command):
        return subprocess.run(["sqlite3", self.db, command], capture_output=True, text=True).stdout


def keys(out):
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def group_schema():
    e = Env()
    fx.install(e.system)
    rc, out, err = e.tool("check")
    check(rc == 0 and keys(out).get("version") == "1001", "check of a new file: %s %s" % (rc, out))
    schema = e.cli(".schema")
    check(schema.count("CREATE TABLE") == 11, "eleven tables:\n" + schema)
    check("AUTOINCREMENT" not in schema.upper(), "no AUTOINCREMENT")
    check(schema.count("REFERENCES") == 8 and schema.count("ON DELETE CASCADE") == 8, "foreign keys")
    check(e.cli("PRAGMA integrity_check;").strip() == "ok", "integrity_check")
    expected = [
        ("SELECT count(*) FROM attribute", [(20,)]),
        ("SELECT id FROM attribute WHERE name='Additive'", [(1,)]),
        ("SELECT id FROM attribute WHERE name='N/A'", [(20,)]),
        ("SELECT count(*) FROM soundtype", [(184,)]),
        ("SELECT id FROM soundtype WHERE name='Bass' AND subname=''", [(1,)]),
        ("SELECT id FROM soundtype WHERE name='Bass' AND subname='Sub Bass'", [(10,)]),
        ("SELECT id FROM soundtype WHERE name='Bowed Strings' AND subname=''", [(12,)]),
        ("SELECT id FROM soundtype WHERE name='Synth Misc' AND subname='Percussive Synth'", [(165,)]),
        ("SELECT id FROM soundtype WHERE name='N/A'", [(184,)]),
        ("SELECT count(*) FROM soundtype WHERE subsubname IS NOT NULL", [(0,)]),
        ("SELECT name, valueI, valuesS FROM database_information", [(b"version", 1001, None)]),
    ]
    for sql, want in expected:
        got = e.rows(sql)
        check(got == want, "%s -> %s (want %s)" % (sql, got, want))

    # 1001 stays as it is; 1000 loses products and presets, keeps vocabularies and journal.
    rc, _, _ = e.tool("sync", 1901)
    dump_before = e.tool("dump")[1]
    e.tool("check")
    check(e.tool("dump")[1] == dump_before, "a 1001 file is left as it was")
    con = sqlite3.connect(e.db)
    con.execute("UPDATE database_information SET valueI=1000")
    con.execute("INSERT INTO preset (name, filepath) VALUES ('old', 'old')")
    con.execute("INSERT INTO preset_scanningoperation (operation, varI) VALUES (1, 1902)")
    con.commit()
    con.close()
    rc, out, err = e.tool("check")
    check(rc == 0 and keys(out).get("version") == "1001", "wiped file version: %s" % out)
    check(e.rows("SELECT count(*) FROM preset")[0][0] == 0, "presets wiped")
    check(e.rows("SELECT count(*) FROM product")[0][0] == 0, "products wiped")
    check(e.rows("SELECT count(*) FROM soundtype")[0][0] == 184, "sound types kept")
    check(e.rows("SELECT operation, varI FROM preset_scanningoperation") == [(1, 1902)], "journal kept")


def write_three(e):
    folder = fx.preset_folder(e.system, 1901)
    fx.write_castinex(os.path.join(folder, "Lead.castinex"), 3,
                      [("Author", "Ann"), ("Comment", "bright"), ("SoundType", "Bass;Sub Bass"),
                       ("SoundAttribute", "FM")])
    fx.write_castinex(os.path.join(folder, "sub", "Pad.castinex"), 2, [("SoundType", "Bowed Strings")])
    fx.write_castinex(os.path.join(folder, "Plain.castinex"), 1)
    return folder


def group_scan():
    e = Env()
    fx.install(e.system)
    folder = write_three(e)
    rc, out, err = e.tool("sync", 1901)
    k = keys(out)
    check(rc == 0 and k.get("presets") == "3" and k.get("journal") == "0" and k.get("reloads") == "1",
          "first sync: %s %s" % (rc, out))
    dump = e.tool("dump")[1]
    for line in [
        'preset "PresetA/Lead.castinex" name="Lead" factory=1 version=3 author="Ann" comment="bright" '
        'products=[1901] banks=[1901] soundtypes=[Bass;Sub Bass] attributes=[FM]',
        'preset "PresetA/Plain.castinex" name="Plain" factory=1 version=1 author="" comment="" '
        'products=[1901] banks=[1901] soundtypes=[N/A] attributes=[N/A]',
        'preset "PresetA/sub/Pad.castinex" name="Pad" factory=1 version=2 author="" comment="" '
        'products=[1901] banks=[1901] soundtypes=[Bowed Strings] attributes=[N/A]',
        'product 1901 name="PresetA" vendor="Tessiv" version=1',
    ]:
        check(line in dump.splitlines(), "dump lacks: " + line + "\n" + dump)
    check(e.rows("SELECT soundtype_id FROM preset_soundtype JOIN preset ON preset.id = preset_id "
                 "WHERE preset.name='Lead'") == [(10,)], "Bass;Sub Bass links 10")
    check(e.rows("SELECT soundtype_id, attribute_id FROM preset_soundtype JOIN preset_attribute USING (preset_id) "
                 "JOIN preset ON preset.id = preset_id WHERE preset.name='Plain'") == [(184, 20)],
          "no Attribute entries link 184 and 20")
    ids = dict(e.rows("SELECT filepath, id FROM preset"))

    # A second sync of the unchanged product queues nothing.
    rc, out, _ = e.tool("sync", 1901)
    check(keys(out).get("presets") == "3" and keys(out).get("reloads") == "0", "unchanged sync: %s" % out)

    # Version bump: Lead changed, Pad removed, New added, Plain unchanged.
    fx.install(e.system, versions={1901: 2})
    fx.write_castinex(os.path.join(folder, "Lead.castinex"), 4, [("Author", "Ann")])
    os.remove(os.path.join(folder, "sub", "Pad.castinex"))
    fx.write_castinex(os.path.join(folder, "New.castinex"), 1)
    rc, out, err = e.tool("sync", 1901)
    check(rc == 0 and keys(out).get("journal") == "0", "update sync: %s" % out)
    after = dict(e.rows("SELECT filepath, id FROM preset"))
    check(after.get(b"PresetA/Plain.castinex") == ids[b"PresetA/Plain.castinex"], "unchanged file keeps its id")
    check(after.get(b"PresetA/Lead.castinex") == ids[b"PresetA/Lead.castinex"], "changed file keeps its id")
    check(e.rows("SELECT version FROM preset WHERE name='Lead'") == [(4,)], "changed file's version")
    check(("PresetFileScanner::scanSingleUpdatedFile updatedFile " + os.path.join(folder, "Lead.castinex")) in err,
          "updated-file line")
    check(err.count("scanSingleUpdatedFile updatedFile") == 1, "only the changed file is logged")
    check(b"PresetA/sub/Pad.castinex" not in after and b"PresetA/New.castinex" in after and len(after) == 3,
          "removed and added: %s" % sorted(after))
    check(e.rows("SELECT count(*) FROM preset_product")[0][0] == 3 and
          e.rows("SELECT count(*) FROM preset_soundtype")[0][0] == 3, "links of the removed file went")
    check(e.cli("PRAGMA foreign_key_check;").strip() == "", "foreign_key_check empty")
    check(e.rows("SELECT version FROM product") == [(2,)] and e.rows("SELECT version FROM bank_preset") == [(2,)],
          "product and bank versions")


def group_journal():
    e = Env()
    fx.install(e.system)
    folder = fx.preset_folder(e.system, 1901)
    for i in range(2000):
        fx.write_castinex(os.path.join(folder, "p%04d.castinex" % i), 1)
    p = subprocess.Popen([TOOL, "sync", "1901"], env=e.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    stored = 0
    while time.time() < deadline and stored < 20:
        time.sleep(0.05)
        try:
            stored = e.rows("SELECT count(*) FROM preset")[0][0]
        except sqlite3.Error:
            pass
    p.send_signal(signal.SIGKILL)
    p.wait()
    check(20 <= stored < 2000, "killed mid-scan after %d presets" % stored)
    check(e.rows("SELECT operation, varI FROM preset_scanningoperation") == [(0, 1901)], "journal row (0, 1901)")

    # The replay also brings in 1902, installed but never synchronised.
    fx.write_castinex(os.path.join(fx.preset_folder(e.system, 1902), "b.castinex"), 1)
    rc, out, err = e.tool("replay")
    check(rc == 0 and keys(out).get("journal") == "0", "replay: %s" % out)
    check(e.rows("SELECT count(*), count(DISTINCT filepath) FROM preset") == [(2001, 2001)],
          "every file once: %s" % e.rows("SELECT count(*), count(DISTINCT filepath) FROM preset"))

    # 1902 is uninstalled; a row with operation 7 is dropped.
    fx.install(e.system, installed=(1901,))
    con = sqlite3.connect(e.db)
    con.execute("INSERT INTO preset_scanningoperation (operation, varI) VALUES (7, 1901)")
    con.commit()
    con.close()
    rc, out, err = e.tool("replay")
    check(rc == 0 and keys(out).get("journal") == "0" and keys(out).get("reloads") == "0",
          "replay after uninstall: %s" % out)
    check(e.rows("SELECT productid FROM product") == [(1901,)], "uninstalled product deleted")
    check(e.rows("SELECT count(*) FROM preset")[0][0] == 2000, "its presets went with it")
    check(e.rows("SELECT count(*) FROM bank_preset WHERE bankid=1902")[0][0] == 0, "its bank went")
    check(e.cli("PRAGMA foreign_key_check;").strip() == "", "foreign_key_check empty")


def group_hostile():
    e = Env()
    fx.install(e.system)
    folder = fx.preset_folder(e.system, 1901)
    # 1 KB of UTF-8 in authors and comments; file names stop at 255 bytes.
    texts = ["it's", 'say "hi"', "a;b", "x -- y", "'); DROP TABLE preset;--", "\u00e9\u20ac\U0001f3b9" * 120]
    names = [t.encode("utf-8")[:200] for t in texts] + [b"caf\xe9 \xff"]
    for i, name in enumerate(names):
        fx.write_castinex(os.path.join(folder.encode(), name + b".castinex"), 1,
                          [("Author", texts[i % len(texts)]), ("Comment", texts[(i + 1) % len(texts)])])
    rc, out, err = e.tool("sync", 1901)
    check(rc == 0 and keys(out).get("presets") == str(len(names)), "hostile sync: %s" % out)
    rows = e.rows("SELECT name, filepath, author, comment FROM preset")
    got = {r[0]: r for r in rows}
    for i, name in enumerate(names):
        row = got.get(name)
        check(row is not None and row[1] == b"PresetA/" + name + b".castinex" and
              row[2] == texts[i % len(texts)].encode() and row[3] == texts[(i + 1) % len(texts)].encode(),
              "byte for byte: %r -> %r" % (name[:40], row and row[:1]))
    check(e.rows("SELECT count(*) FROM sqlite_master WHERE type='table'") == [(11,)], "eleven tables remain")
    calls = subprocess.run(["grep", "-rn", "sqlite3_exec", os.path.join(SOURCE, "engine/presetdb")],
                           capture_output=True, text=True).stdout.splitlines()
    check(len(calls) == 1 and "kCreateTables" in calls[0], "one sqlite3_exec, on the schema: %s" % calls)


def probe_run(e, product_id=1901):
    PROBE, LIBRARY, PLUGINS = sys.argv[4:7]
    os.makedirs(os.path.join(e.system, "Plugins"), exist_ok=True)
    shutil.copy(os.path.join(PLUGINS, "ProbeSine.so"), os.path.join(e.system, "Plugins", "ProbeSine.so"))
    # PortMidi's start-up leak, as in the other probe tests.
    env = dict(e.env, LSAN_OPTIONS="suppressions=" + os.path.join(SOURCE, "tests/tools/castine-probe.lsan"))
    p = subprocess.run([PROBE, "create", "--product", os.path.join(e.system, fx.PRODUCTS[product_id])],
                       env=env, capture_output=True, text=True, timeout=120, cwd=e.root)
    log = os.path.join(e.home, ".config/Tessiv/Castine/CastineEngine_castine-probe.log")
    text = open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""
    return keys(p.stdout), text


def group_badfiles():
    LIBRARY = sys.argv[5]

    def random_file(path):
        with open(path, "wb") as f:
            f.write(os.urandom(4096))

    def truncated(path):
        e2 = Env()
        fx.install(e2.system)
        write_three(e2)
        e2.tool("sync", 1901)
        with open(e2.db, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[:len(data) // 2])

    def foreign(path):
        con = sqlite3.connect(path)
        con.execute("CREATE TABLE notes(text TEXT)")
        con.execute("INSERT INTO notes VALUES ('mine')")
        con.commit()
        con.close()

    for name, make in [("random", random_file), ("truncated", truncated), ("foreign", foreign)]:
        e = Env()
        fx.install(e.system, library=LIBRARY)
        write_three(e)
        os.makedirs(os.path.dirname(e.db))
        make(e.db)
        k, log = probe_run(e)
        check(k.get("rc9") == "0", "%s: rc9=%s" % (name, k.get("rc9")))
        check("dbPresets.db.corrupt-1" in log, "%s: corrupt-1 logged" % name)
        check(os.path.exists(e.db + ".corrupt-1"), "%s: kept aside" % name)
        check(e.rows("SELECT productid FROM product") == [(1901,)] and
              e.rows("SELECT count(*) FROM attribute") == [(20,)], "%s: fresh database filled" % name)

    # No database file: the cause in a line (and one that the session's database is in
    # memory), and the engine still opens.
    for name, prepare in [("empty HOME", lambda e: e.env.update(HOME="")),
                          ("unwritable DBs", lambda e: open(os.path.join(e.home, ".config/Tessiv/Castine/DBs"),
                                                             "w").close())]:
        e = Env()
        fx.install(e.system, library=LIBRARY)
        os.makedirs(os.path.join(e.home, ".config/Tessiv/Castine"))
        prepare(e)
        k, log = probe_run(e)
        check(k.get("rc9") == "0", "%s: rc9=%s" % (name, k.get("rc9")))
        if log:
            db_lines = [l for l in log.splitlines() if l.startswith("E:") and "Database" in l]
            if name == "empty HOME":
                check(len(db_lines) == 1, "%s: one error line: %s" % (name, db_lines))
            else:
                # The cause, then the database started in memory for the session.
                check(len(db_lines) == 2 and "in memory" in db_lines[-1], "%s: two error lines: %s"
                      % (name, db_lines))


def group_locked():
    e = Env()
    fx.install(e.system)
    write_three(e)
    # The tool's own start and stop, so that a loaded machine does not count as waiting.
    start = time.time()
    e.tool("check")
    startup = time.time() - start
    con = sqlite3.connect(e.db, isolation_level=None)
    con.execute("BEGIN EXCLUSIVE")
    start = time.time()
    rc, out, err = e.tool("--busy-ms", 100, "sync", 1901)
    elapsed = time.time() - start
    # Read beside the lock into memory, where the scan goes: every preset, nothing in the
    # file, and the tool, there to write it, says it failed.
    check(rc == 2 and elapsed < 2 + startup and "another process holds it" in err and "presets=3" in out
          and "the database file was not written" in err,
          "locked: rc %s after %.1f s (start-up %.1f s): %s %s" % (rc, elapsed, startup, out, err[-600:]))
    con.execute("ROLLBACK")
    con.close()
    check(e.rows("SELECT count(*) FROM preset") == [(0,)], "nothing reached the locked file")
    rc, out, err = e.tool("replay")
    check(rc == 0 and e.rows("SELECT count(*), count(DISTINCT filepath) FROM preset") == [(3, 3)],
          "replay after the lock: %s" % out)


globals()["group_" + GROUP]()
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("ok")
