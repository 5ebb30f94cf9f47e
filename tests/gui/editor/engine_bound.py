"""Staging of the engine-bound fixture products, shared by the checks of the controls
that show engine state.

    from engine_bound import stage_engine_bound, stage_keyswitch
    root, env = stage_engine_bound(daskell_stage_dir, work, source_dir)
    root, env = stage_keyswitch(sampler_stage_dir, work, source_dir)

tests/fixtures/gui/engine-bound replaces the Daskell product's description, bank,
session and GUI (graph: *Input -> *KeyboardStats -> the synthesizer ->
*com.Tessiv.Oscilloscope -> mixer -> *Output); its images are made here.
tests/fixtures/gui/keyswitch is a sampler-stage product whose SFZ, written here, has
keyswitches 24-26 with labels. Fonts are pinned to the test's own DejaVu copy.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from editor_tree import pinned_env, png  # noqa: E402

KEYSWITCH_LABELS = {24: "Sustain", 25: "Staccato", 26: "Pizzicato"}
KEYSWITCH_DEFAULT = 24


def stage_engine_bound(stage, work, source, **extra):
    """A Daskell-stage root carrying the engine-bound product; answers (root, env)."""
    sys.path.insert(0, os.path.join(source, "tests", "tools"))
    from daskell_stage import make_root, overlay_fixture
    root = make_root(stage, work)
    overlay_fixture(root, os.path.join(source, "tests", "fixtures", "gui", "engine-bound"))
    gui = os.path.join(root.product, "gui")
    png(os.path.join(gui, "back.png"), 640, 480, (200, 200, 200, 255))
    png(os.path.join(gui, "scope.png"), 200, 100, (0, 0, 0, 255))
    png(os.path.join(gui, "button.png"), 20, 32, (120, 120, 200, 255))
    return root, pinned_env(root, work, source, **extra)


def keyswitch_sfz():
    """Three keyswitches (24 default) over one generated tone, each with a label."""
    lines = ["<global> sw_lokey=24 sw_hikey=26 sw_default=%d" % KEYSWITCH_DEFAULT]
    for key, label in sorted(KEYSWITCH_LABELS.items()):
        lines.append("<region> sw_last=%d sw_label=%s sample=../Samples/tone_c4.wav lokey=48 hikey=72 pitch_keycenter=60"
                     % (key, label))
    return "\n".join(lines) + "\n"


def stage_keyswitch(stage, work, source, **extra):
    """A sampler-stage root whose slot plays the keyswitch program; answers (root, env)."""
    sys.path.insert(0, os.path.join(source, "tests", "tools"))
    from daskell_stage import SAMPLER_BANK_ID, make_root, overlay_fixture
    root = make_root(stage, work, plugin="none", program="Switches", bank=SAMPLER_BANK_ID)
    overlay_fixture(root, os.path.join(source, "tests", "fixtures", "gui", "keyswitch"))
    root.replace("Instruments/Switches.sfz", keyswitch_sfz().encode("utf-8"))
    png(os.path.join(root.product, "gui", "back.png"), 400, 200, (200, 200, 200, 255))
    return root, pinned_env(root, work, source, **extra)
