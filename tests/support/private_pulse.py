"""A private PulseAudio daemon for tests: a null sink "probe" at 48 kHz, its own
runtime folder and HOME, so parallel tests never meet each other or a user's own
sound server. Stopped by its own PID.

    with PrivatePulse(base) as pulse:
        env = pulse.client_env(os.environ)

client_env() points a client at this daemon only. no_server_env() points it at
nothing, with autospawn off, for runs that must find no sound server.
"""
import os
import shutil
import subprocess
import tempfile
import time

MODULES = ["module-null-sink sink_name=probe rate=48000", "module-native-protocol-unix", "module-always-sink"]


def _runtime_folder(base):
    # A unix socket path holds at most 107 bytes; deep build trees go over it.
    candidate = os.path.join(base, "run")
    if len(os.path.join(candidate, "pulse", "native")) < 100:
        os.makedirs(candidate, mode=0o700, exist_ok=True)
        return candidate, False
    return tempfile.mkdtemp(prefix="pa-"), True


def _client_config(base):
    path = os.path.join(base, "client.conf")
    with open(path, "w") as f:
        f.write("autospawn = no\n")
    return path


def no_server_env(env, base):
    """A client environment that reaches no sound server and starts none."""
    env = dict(env)
    env["PULSE_SERVER"] = "unix:" + os.path.join(base, "no-such-server")
    env["PULSE_CLIENTCONFIG"] = _client_config(base)
    env["JACK_NO_START_SERVER"] = "1"
    return env


class PrivatePulse:
    def __init__(self, base, timeout=120.0):
        self.base = base
        self.timeout = timeout
        self.home = os.path.join(base, "pulse-home")
        self.runtime, self._own_runtime = _runtime_folder(base)
        self.log_path = os.path.join(base, "pulseaudio.log")
        self.process = None

    def _daemon_env(self):
        env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=self.runtime)
        for key in ("PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "DISPLAY"):
            env.pop(key, None)
        return env

    def client_env(self, env):
        env = dict(env)
        env["XDG_RUNTIME_DIR"] = self.runtime
        env["PULSE_SERVER"] = "unix:" + os.path.join(self.runtime, "pulse", "native")
        env["PULSE_CLIENTCONFIG"] = _client_config(self.base)
        env["JACK_NO_START_SERVER"] = "1"
        return env

    def start(self):
        os.makedirs(self.home, exist_ok=True)
        command = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes"]
        command += ["--load=" + m for m in MODULES]
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(command, env=self._daemon_env(), stdout=log, stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                break
            try:
                info = subprocess.run(["pactl", "info"], env=self.client_env(self._daemon_env()),
                                      capture_output=True, timeout=30)
                if info.returncode == 0:
                    return self
            except subprocess.TimeoutExpired:
                pass
            time.sleep(0.1)
        self.stop()
        with open(self.log_path, errors="replace") as f:
            raise RuntimeError("private PulseAudio did not answer:\n" + f.read()[-2000:])

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        if self._own_runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)
            self._own_runtime = False

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
