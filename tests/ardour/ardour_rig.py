"""Ardour and korvel on a private JACK dummy server, for the tests labelled `ardour`.

Ardour runs as ardour7-lua with host.lua: it loads a session made by make_session.sh with Ardour's
Mackie surface enabled, and evaluates Lua sent by the test, so that the test reads Ardour's state
while it runs. korvel runs with --test-port; the rig plays the Push into "Push 3 Test Input".
On a loaded machine Ardour's JACK client can be dropped at start ("JackClientSocket::Read time
out"): jackd gets a long client time-out and Ardour's start is tried twice. Ardour and jackd can
hang each other at shutdown: each is ended after a time-out.
Ardour and jackd run on the real clock, not on korvel's virtual time, so these tests wait in real
time, as the VM scripts wait for their guest: every wait polls for what it needs and is bounded
(`wait_for`), and the few fixed pauses are where Ardour gives nothing to poll (a button held down,
a reading that must stay put, a JACK client given a moment to leave or to drop).
"""
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import jack

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT_SECONDS = 30
ARDOUR_START_SECONDS = 90
JACK_CLIENT_TIMEOUT_MS = 30000
MACKIE_OUT = "ardour:mackie control out"
MACKIE_IN = "ardour:mackie control in"
# What Ardour prints when its JACK client was dropped or left half made at start on a loaded
# machine: garbled requests, a notification thread that cannot reach the server, a port refused.
DROPPED = ("JackClientSocket::Read time out", "JACK HALTED", "JackSocketClientChannel read fail", "[ERROR]: JACK:",
           "Failed to register port")


def wait_for(what, predicate, seconds=WAIT_SECONDS, describe=lambda: ""):
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out waiting for {what}\n{describe()}")
        time.sleep(0.05)



def press(rig, cc):
    """A Push button pressed and let go, through korvel's test input."""
    rig.send_push(0xB0, cc, 0x7F)
    time.sleep(0.05)
    rig.send_push(0xB0, cc, 0x00)


def settled(read, good):
    """The reading once it is good and has not changed for 0.3 s; None before."""
    first = read()
    if not good(first):
        return None
    time.sleep(0.3)
    return first if read() == first else None

def end_process(process, sent=signal.SIGTERM, seconds=10):
    """Ends the process, killed when it does not end in time; returns its exit status."""
    if process is None or process.poll() is not None:
        return None if process is None else process.returncode
    process.send_signal(sent)
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        print(f"{process.args[0]} did not end {seconds} s after signal {sent}: killed")
        process.kill()
    return process.wait()


class Ardour:
    """ardour7-lua running host.lua; lua() evaluates a chunk there and returns its value as text."""

    def __init__(self, env, session_dir, name, work, attempt):
        self.fifo = os.path.join(work, f"lua-{attempt}")
        os.mkfifo(self.fifo)
        self.output = []
        self.replies = queue.Queue()
        self.process = subprocess.Popen(
            ["ardour7-lua", "--exit-when-halted", os.path.join(HERE, "host.lua"), session_dir, name, self.fifo], env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        self.commands = None

    def _read(self):
        with open(self.fifo + ".out", "w", buffering=1) as copy:
            for line in self.process.stdout:
                copy.write(line)
                line = line.rstrip("\n")
                self.output.append(line)
                if line.startswith("@@ "):
                    self.replies.put(line[3:])
        self.replies.put(None)

    def text(self):
        return "\n".join(self.output)

    def wait_ready(self):
        """True once the session is loaded; False when this start failed."""
        try:
            reply = self.replies.get(timeout=ARDOUR_START_SECONDS)
        except queue.Empty:
            return False
        if reply != "ready":
            return False
        # Opening blocks until host.lua opens its end.
        self.commands = open(self.fifo, "w", buffering=1)
        return True

    def lua(self, chunk):
        self.commands.write(chunk.replace("\n", " ") + "\n")
        reply = self.replies.get(timeout=WAIT_SECONDS)
        if reply is None:
            raise AssertionError("Ardour ended; its output:\n" + self.text())
        status, _, value = reply.partition(" ")
        if status != "ok":
            raise AssertionError(f"Lua {chunk!r} failed: {value}")
        return value

    def pids(self):
        """The process and all it started (ardour7-lua is a script that runs Ardour's own program)."""
        found, todo = [], [self.process.pid]
        while todo:
            pid = todo.pop()
            found.append(pid)
            try:
                with open(f"/proc/{pid}/task/{pid}/children") as f:
                    todo.extend(int(child) for child in f.read().split())
            except FileNotFoundError:
                pass
        return found

    def signal(self, sent):
        """`sent` to the whole of Ardour, the program first (SIGSTOP, SIGCONT)."""
        for pid in reversed(self.pids()):
            try:
                os.kill(pid, sent)
            except ProcessLookupError:
                pass

    def stop(self):
        """Closes the session and ends; ended after a time-out when it hangs (with jackd, at times)."""
        if self.commands is None:
            end_process(self.process, seconds=5)
            return
        try:
            self.commands.write("quit\n")
            self.commands.close()
        except BrokenPipeError:
            pass
        self.commands = None
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            end_process(self.process, seconds=5)


class Rig:
    def __init__(self, korvel_executable):
        self.korvel_executable = korvel_executable
        self.work = tempfile.mkdtemp(prefix="korvel-ardour-")
        self.env = dict(os.environ)
        # A fixed name: a jackd that had to be killed leaves its entry in the user's registry of
        # servers, which holds eight, and only a server of the same name takes the entry back.
        self.env["JACK_DEFAULT_SERVER"] = "korvel-ardour"
        for variable in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "HOME"):
            path = os.path.join(self.work, variable.lower())
            os.makedirs(path, mode=0o700)
            self.env[variable] = path
        os.environ["JACK_DEFAULT_SERVER"] = self.env["JACK_DEFAULT_SERVER"]
        self.jackd = self.korvel = self.ardour = self.player = None
        self.korvel_log = os.path.join(self.work, "korvel.log")
        self.korvel_stderr = os.path.join(self.work, "korvel.stderr")
        self.snapshot = os.path.join(self.work, "page.png")

    # --- start ---------------------------------------------------------------------------------

    def start_jackd(self):
        self.jackd = subprocess.Popen(
            ["jackd", "-n", self.env["JACK_DEFAULT_SERVER"], "-t", str(JACK_CLIENT_TIMEOUT_MS),
             "-d", "dummy", "-r", "48000", "-p", "256"], env=self.env,
            stdout=open(os.path.join(self.work, "jackd.log"), "w"), stderr=subprocess.STDOUT)
        wait_for("jackd", lambda: self.jack_ports() is not None)

    def jack_ports(self):
        result = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True)
        return result.stdout.splitlines() if result.returncode == 0 and "system:" in result.stdout else None

    def make_session(self, *items):
        self.session_dir = os.path.join(self.work, "session")
        subprocess.run([os.path.join(HERE, "make_session.sh"), self.session_dir, "test", *items],
                       env=self.env, check=True, timeout=120)

    def start_korvel(self):
        self.korvel = subprocess.Popen(
            [self.korvel_executable, "--no-display", "--verbose", "--test-port", "--log", self.korvel_log,
             "--snapshot", self.snapshot],
            env=self.env, stdout=subprocess.DEVNULL, stderr=open(self.korvel_stderr, "w"))
        self.wait_for_ports("korvel:Push3 MCU", "korvel:Push3 MCU in")
        test_input = wait_for("korvel's test input", lambda: next(
            (p for p in self.jack_ports() or [] if p.startswith("korvel:Push 3 Test Input")), None))
        self.player = jack.Client("push-player", no_start_server=True, servername=self.env["JACK_DEFAULT_SERVER"])
        port = self.player.midi_outports.register("out")
        self.outgoing = queue.Queue()

        @self.player.set_process_callback
        def process(frames):
            port.clear_buffer()
            while True:
                try:
                    port.write_midi_event(0, self.outgoing.get_nowait())
                except queue.Empty:
                    break

        self.player.activate()
        self.player.connect(port, test_input)

    def start_ardour(self):
        """Starts Ardour and connects its Mackie surface to korvel; a start whose JACK client was
        dropped is tried again once."""
        for attempt in (1, 2):
            self.ardour = Ardour(self.env, self.session_dir, "test", self.work, attempt)
            if self.ardour.wait_ready() and self.ardour_ports_stay():
                break
            failed = self.ardour
            failed.stop()
            self.ardour = None
            dropped = any(text in failed.text() for text in DROPPED)
            print(f"Ardour's start {attempt} failed ({'JACK dropped it' if dropped else 'not by JACK'})")
            if attempt == 2 or not dropped:
                raise AssertionError(f"Ardour did not start (try {attempt}); its output:\n" + failed.text())
        self.connect_surface()

    def connect(self, source, destination):
        """A JACK connection, which may stand already (JACK refuses to make it twice)."""
        if subprocess.run(["jack_connect", source, destination], env=self.env).returncode == 0:
            return
        listed = subprocess.run(["jack_lsp", "-c", source], env=self.env, capture_output=True, text=True).stdout
        assert any(line.strip() == destination for line in listed.splitlines()), \
            f"jack_connect {source} {destination} failed; connections:\n{listed}"

    def connect_surface(self):
        """Connects Ardour's Mackie surface to korvel and waits for the first strip name, which
        says that they talk. On a loaded machine Ardour at times never starts to talk on a new
        connection: it is made once more."""
        links = (("korvel:Push3 MCU", MACKIE_IN), (MACKIE_OUT, "korvel:Push3 MCU in"))
        for attempt in (1, 2):
            for source, destination in links:
                self.connect(source, destination)
            try:
                self.wait_for_log("strip 0 name:", seconds=15 if attempt == 1 else WAIT_SECONDS)
                return
            except AssertionError:
                if attempt == 2:
                    raise
            print("Ardour's surface did not talk to korvel: connecting it again")
            for source, destination in links:
                subprocess.run(["jack_disconnect", source, destination], env=self.env, check=True)
            time.sleep(1.0)

    def ardour_ports_stay(self):
        """Whether Ardour's Mackie ports are there and still there a moment later: a dropped client
        can say "ready" before it goes."""
        try:
            self.wait_for_ports(MACKIE_IN, MACKIE_OUT, seconds=10)
        except AssertionError:
            return False
        time.sleep(1.0)
        return self.ardour.process.poll() is None and all(
            n in (self.jack_ports() or []) for n in (MACKIE_IN, MACKIE_OUT))

    def wait_for_ports(self, *names, seconds=WAIT_SECONDS):
        wait_for(f"ports {names}", lambda: all(n in (self.jack_ports() or []) for n in names), seconds,
                 describe=lambda: "\n".join(self.jack_ports() or []))

    # --- play and read ----------------------------------------------------------------------------

    def send_push(self, *message):
        self.outgoing.put(bytes(message))

    def turn(self, cc, steps):
        """One encoder message as the Push sends it: a two's-complement delta in 7 bits."""
        self.send_push(0xB0, cc, steps & 0x7F)

    def korvel_lines(self):
        try:
            with open(self.korvel_log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for_log(self, text, seconds=WAIT_SECONDS):
        wait_for(f"korvel to log {text!r}", lambda: any(text in line for line in self.korvel_lines()),
                 seconds, describe=lambda: "korvel's log:\n" + "\n".join(self.korvel_lines()[-60:]))

    def lua(self, chunk):
        return self.ardour.lua(chunk)

    def page(self):
        """The page korvel showed at its last snapshot (every 2 s) as its JSON; None before the first."""
        try:
            with open(os.path.splitext(self.snapshot)[0] + ".json", encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return None

    def strip_values(self):
        """Each column's title and value text on korvel's last snapshot, in order."""
        page = self.page() or {}
        return [(c.get("title", ""), c.get("value", "")) for c in page.get("columns", [])]

    # --- end ------------------------------------------------------------------------------------

    def close(self, keep=False):
        """Ends everything; returns korvel's exit status (0 for an orderly end) and its stderr."""
        if keep and self.jackd is not None:
            with open(os.path.join(self.work, "connections"), "w") as f:
                subprocess.run(["jack_lsp", "-c"], env=self.env, stdout=f)
        if self.player is not None:
            self.player.deactivate()
            self.player.close()
        if self.ardour is not None:
            self.ardour.stop()
        status = end_process(self.korvel)
        try:
            with open(self.korvel_stderr, encoding="utf-8", errors="replace") as f:
                stderr = f.read()
        except FileNotFoundError:
            stderr = ""
        # jackd at times hangs after Ardour has been on it: its entry in the registry of servers,
        # left by the kill, goes to the next server of this name.
        end_process(self.jackd, seconds=5)
        if keep:
            print("left in", self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        return status, stderr


def run(test):
    """test(rig) on a rig for the korvel given as the first argument; everything it started is ended
    after, and its folder kept when the test failed or with --keep. korvel must end with status 0:
    a sanitizer's report, for one, ends it with another."""
    rig = Rig(sys.argv[1])
    passed = False
    try:
        test(rig)
        passed = True
    finally:
        status, stderr = rig.close(keep="--keep" in sys.argv or not passed)
    assert status == 0, f"korvel ended with status {status}; its stderr:\n{stderr}"
