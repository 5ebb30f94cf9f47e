#!/usr/bin/python3
"""A VST3 state saved after loading the sampler's RoundRobin restores into a new
instance, in a fresh process that starts on Tones, and plays the round robin.

usage: vst3_sampler_state.py <vst3_conformance> <sampler stage dir> <source dir>
"""
import json
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of caches


def run(program, stage, root, case, **extra):
    env = root.env(TESSIV_TEST_SAMPLER_STAGE=stage, TESSIV_TEST_SAMPLER_ROOT=root.system, **extra)
    env.pop("DISPLAY", None)
    p = subprocess.run([program, "--gtest_filter=vst3_sampler." + case], env=env, capture_output=True,
                       text=True, timeout=120)
    ok = p.returncode == 0 and "[  PASSED  ] 1 test" in p.stdout and "SKIPPED" not in p.stdout
    if not ok:
        print(p.stdout[-6000:])
        print(p.stderr[-4000:])
    return ok


def main():
    program, stage, source = sys.argv[1:4]
    sys.path.insert(0, os.path.join(source, "tests", "tools"))
    from daskell_stage import SAMPLER_BANK_ID, make_root

    parent = tempfile.mkdtemp(dir=os.environ.get("TMPDIR", "/tmp"))
    state = os.path.join(parent, "roundrobin.vst3state")
    saver = make_root(stage, parent, plugin="none", program="RoundRobin", bank=SAMPLER_BANK_ID, poly=64)
    if not run(program, stage, saver, "SavesTheLoadedProgram", TESSIV_TEST_VST3_STATE_OUT=state):
        print("FAIL  the state of RoundRobin is saved")
        return 1
    player = make_root(stage, parent, plugin="none", program="Tones", bank=SAMPLER_BANK_ID, poly=64)
    with open(os.path.join(player.product, "Samples", "manifest.json")) as f:
        f0 = json.load(f)["rr1.wav"]["partials"][0][0][0]
    if not run(program, stage, player, "RestoredStatePlaysTheRoundRobin", TESSIV_TEST_VST3_STATE_IN=state,
               TESSIV_TEST_VST3_F0=str(f0)):
        print("FAIL  the restored instance plays the round robin")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
