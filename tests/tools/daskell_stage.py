"""Private system folders made from a staged system folder: the quorvella Daskell
install, or the sampler test product (SAMPLER_BANK_ID, no plug-ins).

The build lays out one system folder (target tessiv_stage_daskell, CMake variable
TESSIV_STAGE_DASKELL_DIR). A test must not change it or share its per-user files,
so `make_root` builds a fresh folder beside a fresh HOME: the system configuration
naming the staged engine library, its own Plugins/ and its own copy of the product
folder, registered through "base_dir" so that the bank catalogue reads this copy.
Variants (a missing or cut plug-in, an edited bank or product) change only the copy.

    from daskell_stage import make_root
    root = make_root(stage_dir, os.environ["TMPDIR"], program="Sine")
    subprocess.run([probe, "render", "--product", root.product, ...], env=root.env())
    sampler = make_root(sampler_stage_dir, os.environ["TMPDIR"], plugin="none",
                        program="Tones", bank=SAMPLER_BANK_ID)

The generated samples of a product copy are hard links into the stage: replace a
file with `Root.replace` (never write into it in place).
"""
import json
import os
import shutil
import subprocess
import tempfile

VENDOR = "Tessiv"
PRODUCT = "quorvella Daskell"
PLUGIN = "TessivOPLLEmu.so"
# Engine plug-ins every root holds beside the synthesizer when the stage has them.
EFFECTS = ("Impulsar.so",)
BANK_ID = 1201
SAMPLER_BANK_ID = 1202


def product_folder(system):
    """Where the product folder and its configuration live in a relocated system folder."""
    return os.path.join(system, VENDOR, PRODUCT)


class Root:
    def __init__(self, base, system, product, home):
        self.base, self.system, self.product, self.home = base, system, product, home

    def env(self, **extra):
        env = dict(os.environ, HOME=self.home, TESSIV_SYSTEM_ROOT=self.system, TMPDIR=self.base)
        env.update(extra)
        return env

    def user_folder(self):
        """The engine's per-user data folder (log, plugins.cache)."""
        return os.path.join(self.home, ".config", VENDOR, "Castine")

    def read(self, name):
        path = os.path.join(self.user_folder(), name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def bank(self):
        return os.path.join(self.product, "bank.xml")

    def replace(self, name, data):
        """Put new bytes (or None: remove) at a file of the product copy without
        touching the stage file it may be linked to."""
        path = os.path.join(self.product, name)
        if os.path.exists(path):
            os.unlink(path)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)

    def edit(self, name, old, new, count=-1):
        """Replace text in a file of the product copy; the text must be there."""
        path = os.path.join(self.product, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if old not in text:
            raise ValueError("%s: %r not found" % (name, old))
        self.replace(name, text.replace(old, new, count).encode("utf-8"))


def default_session(program, poly=9, bank=BANK_ID, settings=""):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<Save version="2124">\n%s'
            '  <Slot id="0" name="%s" bankId="%d" midi_mode="1" poly="%d"/>\n</Save>\n'
            % (settings, program, bank, poly))


def link_or_copy(source, target):
    # A hard link where possible: the engine only reads the library, and a test may
    # make dozens of folders.
    try:
        os.link(source, target)
    except OSError:
        shutil.copy(source, target)


def overlay_fixture(root, fixture):
    """Copies a fixture folder's files over the root's product copy, each replacing
    the file (maybe a hard link into the stage) of that name."""
    for folder, _, files in os.walk(fixture):
        target = os.path.join(root.product, os.path.relpath(folder, fixture))
        os.makedirs(target, exist_ok=True)
        for name in files:
            path = os.path.join(target, name)
            if os.path.exists(path):
                os.unlink(path)
            shutil.copy(os.path.join(folder, name), path)


def make_root(stage, parent, plugin="copy", program=None, plugins=(), bank=BANK_ID, poly=9, settings=""):
    """A fresh system folder and HOME below `parent`.

    plugin: "copy" (the staged plug-in, hard-linked when possible), "missing" (no
    plug-in file), an int (the staged plug-in cut to that many bytes) or "none" (a
    stage without the synthesizer, as the sampler's); the EFFECTS are
    linked when the stage has them. program: a bank program (of `bank`) that the
    product's default session puts into slot 0 in place of the shipped one, with
    `poly` voices and `settings` (session lines before the slot, as
    '<Settings streaming="0"/>'). plugins:
    further engine plug-ins for Plugins/, each a file name of the stage's Plugins/
    (as "Beatecho.so") or a path to a library built elsewhere.
    """
    base = tempfile.mkdtemp(dir=parent)
    system = os.path.join(base, "system")
    home = os.path.join(base, "home")
    os.makedirs(os.path.join(system, "Plugins"))
    os.makedirs(home)

    with open(os.path.join(stage, ".config")) as f:
        config = json.load(f)
    config["path"] = os.path.join(stage, "libCastine.so")
    with open(os.path.join(system, ".config"), "w") as f:
        json.dump(config, f, sort_keys=True)

    source = os.path.join(stage, "Plugins", PLUGIN)
    target = os.path.join(system, "Plugins", PLUGIN)
    if plugin == "copy":
        link_or_copy(source, target)
        # The OPK chip's drum samples sit beside the synthesizer.
        for name in sorted(os.listdir(os.path.join(stage, "Plugins"))):
            if name.startswith("opkdrum") and name.endswith(".wav"):
                link_or_copy(os.path.join(stage, "Plugins", name), os.path.join(system, "Plugins", name))
    elif isinstance(plugin, int):
        with open(source, "rb") as f:
            head = f.read(plugin)
        with open(target, "wb") as f:
            f.write(head)
    elif plugin not in ("missing", "none"):
        raise ValueError("plugin: copy, missing, none or a byte count")
    for effect in EFFECTS:
        staged = os.path.join(stage, "Plugins", effect)
        if os.path.exists(staged) and effect not in plugins:
            link_or_copy(staged, os.path.join(system, "Plugins", effect))
    for extra in plugins:
        extra_source = extra if os.path.isabs(extra) else os.path.join(stage, "Plugins", extra)
        link_or_copy(extra_source, os.path.join(system, "Plugins", os.path.basename(extra)))

    product = product_folder(system)
    shutil.copytree(product_folder(stage), product, ignore=shutil.ignore_patterns("Samples"))
    samples = os.path.join(product_folder(stage), "Samples")
    if os.path.isdir(samples):
        shutil.copytree(samples, os.path.join(product, "Samples"), copy_function=link_or_copy)
    with open(os.path.join(product, ".config"), "w") as f:
        json.dump({"base_dir": product}, f)
    root = Root(base, system, product, home)
    if program is not None:
        with open(os.path.join(product, "default.castinex"), "w", encoding="utf-8") as f:
            f.write(default_session(program, poly, bank, settings))
    return root


LSAN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "castine-probe.lsan")


class ProbeRun:
    """One castine-probe run in a root: exit code, output, its key=value lines and the log."""

    def __init__(self, process, root):
        self.rc, self.out, self.err, self.root = process.returncode, process.stdout, process.stderr, root
        self.keys = dict(line.split("=", 1) for line in self.out.splitlines() if "=" in line)

    def __getitem__(self, key):
        return self.keys.get(key)

    def log(self):
        return self.root.read("CastineEngine_castine-probe.log") or ""


# Sanitized and thread-checked builds run several times slower; bounds scale with them.
SLOWDOWN = float(os.environ.get("TESSIV_TEST_SLOWDOWN", "1"))


def run_probe(probe, root, *args, timeout=110):
    env = root.env(LSAN_OPTIONS="suppressions=" + LSAN)
    p = subprocess.run([probe] + [str(a) for a in args], env=env, capture_output=True, text=True,
                       timeout=timeout * SLOWDOWN, cwd=root.base)
    if p.returncode != 0 and p.stderr.strip():
        print(p.stderr[-4000:])
    return ProbeRun(p, root)
