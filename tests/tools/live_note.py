"""The live note the fake PortMidi plays into the standalone: the input's script, how
long the key was really held (from the fake's log) and whether the sound matches.

The script waits for a gate file, which a test creates once the program is ready to
play; the note-off follows 1.5 s after the note-on was actually read. A loaded machine
may read both later than planned, so the tone is measured against the span between
the two reads, never against a fixed wall-clock time; and it may stall the audio
device meanwhile, which shows in the take (see tone_check): such a take is played again.
"""
import os
import time

import numpy as np

from script_checks import check

INPUT = "quorvella Daskell MIDI 1"
SCRIPT = "500 0x90 69 100;1500 0x80 69 0"
# Takes a check plays before it gives up on a device that stalls in every one.
TAKES = 4


def note_env(env, midi_log, gate):
    """The fake input with the note, its log and its gate."""
    return dict(env, FAKE_PORTMIDI_INPUTS=INPUT, FAKE_PORTMIDI_SCRIPT=SCRIPT, FAKE_PORTMIDI_LOG=midi_log,
                FAKE_PORTMIDI_GATE=gate)


def open_gate(gate):
    with open(gate, "w"):
        pass


def key_held(midi_log, timeout):
    """Seconds between the first note-on and note-off the fake inputs handed out,
    once the note-off has been read; None when it is not read within timeout."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        times = {}
        if os.path.exists(midi_log):
            with open(midi_log) as f:
                for line in f:
                    fields = line.split()
                    if len(fields) == 2:
                        times.setdefault(fields[1], float(fields[0]))
        if "0x90" in times and "0x80" in times:
            return times["0x80"] - times["0x90"]
        time.sleep(0.1)
    return None


def envelope(signal, rate, ms=5.0):
    """RMS per window of ms milliseconds, in dBFS."""
    n = max(1, int(rate * ms / 1000.0))
    frames = len(signal) // n
    mono = np.abs(signal[:frames * n]).max(axis=1) if signal.ndim > 1 else np.abs(signal[:frames * n])
    rms = np.sqrt(np.mean(mono.reshape(frames, n) ** 2, axis=1))
    return 20.0 * np.log10(np.maximum(rms, 1e-12)), n / float(rate)


def stalled_take(audio, rate, held, start, end, lost=0.0):
    """Why a take shows the device stalling, or None. A stall takes sound away: the
    tone ends up shorter than the hold (the engine ran no blocks meanwhile), a sink
    capture holds digital silence where the program wrote nothing in time, or the
    capture itself holds less than the time it ran (the recorder fell behind and
    dropped audio, which reads as a higher pitch)."""
    if held is None:
        return None
    if end - start < held - 0.1:
        return "tone of %.3f s for a hold of %.3f s" % (end - start, held)
    env, step = envelope(audio[int(start * rate):int(max(start, end - 0.05) * rate)], rate, ms=2.5)
    silent = int(np.count_nonzero(env < -80.0)) * step
    if silent > 0:
        return "%.4f s of silence inside the tone" % silent
    if lost > 0.1:
        return "the capture holds %.3f s less than the time it ran" % lost
    return None


def tone_check(wavcheck, audio, rate, what, held, strict_silence=False, lost=0.0):
    """A 440 Hz tone above -40 dBFS that lasts as long as the key was held; with
    strict_silence, nothing before it. A recording holds what the engine made, a sink
    capture what the device played; a device that stalls shortens either, or leaves
    silence in the second. When the length or the pitch is wrong in a take that shows
    such a stall, answers False without failing: the caller plays another take. lost:
    seconds the recorder ran beyond the audio it captured."""
    env, step = envelope(audio, rate, ms=10.0)
    loud = np.nonzero(env > -40.0)[0]
    if not check(len(loud) > 0, "%s: a tone above -40 dBFS" % what):
        return True
    start, end = loud[0] * step, (loud[-1] + 1) * step
    check(held is not None and end - start <= held + 0.1,
          "%s: tone lasts no longer than the key was held (%r s): %.3f" % (what, held, end - start))
    if strict_silence:
        before = audio[:max(0, int(start * rate) - int(0.01 * rate))]
        check(len(before) == 0 or wavcheck.peak_db(before[:, 0]) < -90.0, "%s: silence before the onset" % what)
    lasts = held is not None and abs((end - start) - held) <= 0.1
    # The patch's second harmonic can be as strong as its fundamental: look for the
    # fundamental in its own octave, and ask that it is one of the strong components.
    hz = strong = None
    if end - start > 0.3:
        seg = wavcheck.segment(audio[:, 0], rate, start + 0.1, end - 0.1)
        hz = wavcheck.peak_hz(seg, rate, lo=300.0, hi=600.0)
        strong = wavcheck.level_at(seg, rate, 440.0) > wavcheck.level_at(seg, rate, wavcheck.peak_hz(seg, rate)) - 20.0
    pitched = hz is not None and abs(hz - 440.0) <= 1.0 and strong
    stall = stalled_take(audio, rate, held, start, end, lost)
    if not (lasts and pitched) and stall:
        print("%s: the device stalled (%s): another take" % (what, stall))
        return False
    check(lasts, "%s: tone lasts as long as the key was held (%r s): %.3f" % (what, held, end - start))
    check(pitched, "%s: 440 Hz: %s" % (what, "%.2f" % hz if hz is not None else "too short to tell"))
    print("%s: tone from %.3f to %.3f s at %.2f Hz, key held %r s" % (what, start, end, hz or 0.0, held))
    return True
