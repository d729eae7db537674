#!/usr/bin/env python3
"""How much of one core the real program uses while it idles with a Push 3 and a Logic peer
connected and no display: the process's user and system time over a window, read from /proc,
with each thread's share and the traffic the window carried. Prints the figures; fails only when
the program is plainly busy (a poll or a redraw loop), as the guest is emulated and slower than
real hardware.

Usage: idle_cpu.py KORVEL [SECONDS [LIMIT_PERCENT]] [--jack]
- in the VM, with the emulated Push, e.g. from the source folder:
    scripts/vm/run --push --timeout 240 tests/vm/program/idle_cpu.py build/korvel
- on a machine without the ALSA sequencer, with --jack: a JACK server of its own (dummy driver,
  1024 frames at 48 kHz) carries korvel's ports, and the Push is a peer's ports named like it."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mido  # noqa: E402
from korvel_process import Korvel  # noqa: E402
from logic_peer import LogicPeer  # noqa: E402
from midipeer import wait_until  # noqa: E402
from push_peer import PlayedPush  # noqa: E402

jack = "--jack" in sys.argv
arguments = [a for a in sys.argv[1:] if a != "--jack"]
seconds = float(arguments[1]) if len(arguments) > 1 else 30.0
limit_percent = float(arguments[2]) if len(arguments) > 2 else 10.0


def thread_times(pid):
    """{thread id: (name, CPU seconds, times it ran)} of the process's threads, from the scheduler's own
    count of run time in nanoseconds: user and system time come in clock ticks (10 ms), too coarse for
    threads that wake for microseconds."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                run_ns, _, runs = (int(v) for v in f.read().split())
        except FileNotFoundError:
            continue
        result[tid] = (name, run_ns / 1e9, runs)
    return result


def jack_running():
    return subprocess.run(["jack_lsp"], capture_output=True).returncode == 0


work = tempfile.mkdtemp(prefix="korvel-idle-")
os.environ["XDG_CONFIG_HOME"] = work
if jack:
    os.environ["JACK_DEFAULT_SERVER"] = f"korvel-idle-{os.getpid()}"
    server = subprocess.Popen(["jackd", "--no-realtime", "-n", os.environ["JACK_DEFAULT_SERVER"], "-d", "dummy",
                               "-r", "48000", "-p", "1024"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(jack_running, "the JACK server did not start")
    mido.set_backend("mido.backends.rtmidi/UNIX_JACK")
    push = PlayedPush(mido.open_output("Ableton Push 3 User Port", virtual=True),
                      mido.open_input("Ableton Push 3 User Port", virtual=True))
else:
    push = PlayedPush()
korvel = Korvel(arguments[0], "--no-display", log=os.path.join(work, "korvel.log"))
korvel.wait_for_line("Push 3 User Port connected; switching to User mode")
logic = LogicPeer(mido.open_output("korvel:Push3 MCU in"), mido.open_input("korvel:Push3 MCU")) if jack else LogicPeer()
logic.handshake()
# Idle from here on: the start-up probe (3 s after the handshake) has had its answer.
korvel.wait_for_line("Logic input probe (startup): Logic is listening")
time.sleep(1)

push.input.clear()
logic.input.clear()
threads_before = thread_times(korvel.process.pid)
before, started = korvel.cpu_seconds(), time.monotonic()
time.sleep(seconds)
used, elapsed = korvel.cpu_seconds() - before, time.monotonic() - started
threads_after = thread_times(korvel.process.pid)
to_push, to_logic = len(push.input.snapshot()), len(logic.input.snapshot())

percent = 100 * used / elapsed
print(f"idle CPU: {used:.3f} s over {elapsed:.1f} s = {percent:.3f} % of one core (user and system time)")
run_time = 0.0
for tid, (name, total, runs) in sorted(threads_after.items()):
    _, total_before, runs_before = threads_before.get(tid, (name, 0.0, 0))
    share, woken = total - total_before, runs - runs_before
    run_time += share
    each = f", {woken} runs of {1e6 * share / woken:.1f} µs" if woken else ""
    print(f"  thread {tid} {name}: {1000 * share:.1f} ms = {100 * share / elapsed:.3f} %{each}")
print(f"  all threads, as the scheduler counts run time: {100 * run_time / elapsed:.3f} % of one core")
print(f"  messages in the window: {to_push} to the Push, {to_logic} to Logic")

status = korvel.terminate()
if jack:
    # Idle ports close cleanly; the server goes after its clients.
    for port in (push.input.port, push.output, logic.input.port, logic.output):
        port.close()
    server.terminate()
    server.wait()
assert status == 0, f"exit status {status}"
assert percent < limit_percent, f"idle CPU {percent:.2f} % is not below {limit_percent} %"
