#!/usr/bin/env python3
"""soak.py KORVEL SECONDS — inside a VM started with --push-display: the real program with the
emulated Push 3 and its display, and a Logic peer on its virtual ports, both sides playing random
but valid input for SECONDS, with the Push replugged every minute.

Passes when korvel is alive throughout and exits 0 on SIGTERM, logs no WARN line but the ones an
unplug brings ("Push 3 disappeared" each time, at most one display send cut off by it), its resident memory of its
own (anonymous: heap and stacks) after the first minute grows by less than 512 KiB, and the display receives whole
frames in every minute. The resident pages of files (fonts and code, read in as they are first used, and
shared with every other program) are shown beside it but not held to the limit.
Prints one line per minute and a summary."""
import os
import random
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "program"))
import mido  # noqa: E402
from korvel_process import Korvel, sysex_bytes  # noqa: E402
from midipeer import GadgetInput, connect_output, find_port, seq_clients, wait_until  # noqa: E402

REPLUG_SECONDS = 60
MEMORY_GROWTH_LIMIT = 512  # KiB of anonymous resident memory, after the first minute
EXPECTED_WARNINGS = ("WARN  Push 3 disappeared", "WARN  display send failed: ")

PUSH = [0x00, 0x21, 0x1D, 0x01, 0x01]
INQUIRY = bytes([0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7])
IDENTITY = [0x7E, 0x00, 0x06, 0x02, 0x00, 0x21, 0x1D, 0x69, 0x32, 0x01, 0x00, 0x01, 0x02, 0x59, 0x02,
            0x40, 0x44, 0x07, 0x00, 0x00, 0x02]
MCU = [0x00, 0x00, 0x66, 0x14]
LAUNCHPAD = [0x00, 0x20, 0x29, 0x02, 0x0E]
SMPTE_BEATS, SMPTE_LED, BEATS_LED = 0x35, 0x71, 0x72
# The Push's white and colour buttons, as the device sends them (control numbers).
BUTTONS = [3, 9, 15, 28, 29, 30, 31, 32, 33, 34, 35, 44, 45, 46, 47, 48, 49, 50, 51, 54, 55, 56, 57,
           58, 59, 60, 61, 62, 63, 65, 80, 81, 82, 83, 85, 86, 88, 89, 90, 91, 92, 93, 94, 95, 110, 111,
           112, 113, 116, 117, 118, 119, *range(20, 28), *range(36, 44), *range(102, 110)]
ENCODERS = [14, 70, *range(71, 80)]

rng = random.Random(int(os.environ.get("SOAK_SEED", "742")))


def say(text):
    print(f"soak {time.monotonic() - started:6.0f} s: {text}", flush=True)


class Counter:
    """Takes and counts what an input port receives; keeps nothing, so ten minutes cost no memory."""

    def __init__(self, port, answer=None):
        self.count = 0
        self.answer = answer
        port.callback = self._take
        self.port = port

    def _take(self, message):
        self.count += 1
        if self.answer:
            self.answer(message)


class PlayedPush:
    """The device's end of the User Port: answers the inquiry and palette reads like a Push."""

    def __init__(self):
        self.lock = threading.Lock()  # before the input: its first message may come at once
        self.output = connect_output("f_midi-1")
        self.input = Counter(GadgetInput(1), self._answer)

    def send(self, message):
        with self.lock:
            self.output.send(message)

    def _answer(self, message):
        data = sysex_bytes(message)
        if data == INQUIRY:
            self.send(mido.Message("sysex", data=IDENTITY))
        elif data and len(data) == 9 and list(data[1:6]) == PUSH and data[6] == 0x04:
            self.send(mido.Message("sysex", data=PUSH + [0x04, data[7], 1, 0, 2, 0, 3, 0, 4, 0]))
        elif data and len(data) == 9 and list(data[1:6]) == PUSH and data[6] == 0x0A:
            # The device reports its mode after every mode command, in the command's own bytes.
            self.send(mido.Message("sysex", data=list(data[1:-1])))

    def play(self):
        """One random gesture of a player."""
        kind = rng.random()
        if kind < 0.45:
            note = rng.randrange(36, 100)
            self.send(mido.Message("note_on", note=note, velocity=rng.randrange(1, 128)))
            if rng.random() < 0.3:
                self.send(mido.Message("polytouch", note=note, value=rng.randrange(128)))
            self.send(mido.Message("note_off", note=note, velocity=0))
        elif kind < 0.75:
            cc = rng.choice(ENCODERS)
            step = rng.choice([1, 2, 3, 125, 126, 127])
            self.send(mido.Message("control_change", control=cc, value=step))
        elif kind < 0.9:
            cc = rng.choice(BUTTONS)
            self.send(mido.Message("control_change", control=cc, value=127))
            self.send(mido.Message("control_change", control=cc, value=0))
        elif kind < 0.97:
            # Encoder touches are notes 0–10; the touch strip is note 12 and pitch bend.
            self.send(mido.Message("note_on", note=rng.randrange(0, 11), velocity=127))
            self.send(mido.Message("note_on", note=rng.randrange(0, 11), velocity=0))
        else:
            self.send(mido.Message("pitchwheel", pitch=rng.randrange(-8192, 8192)))


class PlayedLogic:
    """Logic's side of the Mackie Control surface and the Launchpad."""

    def __init__(self):
        self.lock = threading.Lock()  # before the inputs: korvel's query may come at once
        self.beats = False
        self.mcu_out = connect_output("Push3 MCU")
        self.lp_out = connect_output("LPProMK3 DAW")
        self.mcu_in = Counter(mido.open_input(find_port(mido.get_input_names(), "Push3 MCU")), self._answer)
        self.lp_in = Counter(mido.open_input(find_port(mido.get_input_names(), "LPProMK3 DAW")))

    def _answer(self, message):
        data = sysex_bytes(message)
        if data and list(data[1:5]) == MCU and data[5] == 0x01:  # host connection query
            with self.lock:
                self.mcu_out.send(mido.Message("sysex", data=MCU + [0x02, *data[6:13], 1, 2, 3, 4]))
        elif message.type == "note_on" and message.note == SMPTE_BEATS and message.velocity == 127:
            # Like Logic: the button toggles the time display, and its two LEDs say which it shows.
            self.beats = not self.beats
            with self.lock:
                self.mcu_out.send(mido.Message("note_on", note=SMPTE_LED, velocity=0 if self.beats else 127))
                self.mcu_out.send(mido.Message("note_on", note=BEATS_LED, velocity=127 if self.beats else 0))

    def play(self):
        kind = rng.random()
        with self.lock:
            if kind < 0.25:  # a scribble-strip write: offset 0–111, up to 16 characters
                offset = rng.randrange(0, 112)
                text = [rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(1, min(16, 112 - offset) + 1))]
                self.mcu_out.send(mido.Message("sysex", data=MCU + [0x12, offset, *text]))
            elif kind < 0.45:  # a fader
                self.mcu_out.send(mido.Message("pitchwheel", channel=rng.randrange(9),
                                               pitch=rng.randrange(-8192, 8192)))
            elif kind < 0.6:  # a V-Pot ring
                self.mcu_out.send(mido.Message("control_change", control=rng.randrange(0x30, 0x38),
                                               value=rng.randrange(0x00, 0x7C)))
            elif kind < 0.75:  # a button LED: off, on, flashing
                note = rng.choice([n for n in range(0x78) if n not in (SMPTE_LED, BEATS_LED)])
                self.mcu_out.send(mido.Message("note_on", note=note, velocity=rng.choice([0, 1, 0x7F])))
            elif kind < 0.8:  # the time code display and level meters
                self.mcu_out.send(mido.Message("control_change", control=rng.randrange(0x40, 0x4C),
                                               value=rng.randrange(0x30, 0x3A)))
                self.mcu_out.send(mido.Message("aftertouch", value=rng.randrange(8) << 4 | rng.randrange(15)))
            elif kind < 0.95:  # a Launchpad pad or button colour, static, flashing or pulsing
                note = rng.randrange(1, 9) * 10 + rng.randrange(1, 10)
                self.lp_out.send(mido.Message("note_on", channel=rng.randrange(3), note=note,
                                              velocity=rng.randrange(128)))
            else:  # Launchpad: which layout is shown, or an RGB LED write
                if rng.random() < 0.5:
                    self.lp_out.send(mido.Message("sysex", data=LAUNCHPAD + [0x00]))
                else:
                    pad = rng.randrange(1, 9) * 10 + rng.randrange(1, 9)
                    self.lp_out.send(mido.Message("sysex", data=LAUNCHPAD + [0x03, 0x03, pad, rng.randrange(128),
                                                                             rng.randrange(128), rng.randrange(128)]))


def resident_kib(pid):
    """{"VmRSS": …, "RssAnon": …, "RssFile": …} in KiB, counted page by page: the guest's kernel
    adds each thread's faults to the totals in /proc/PID/status only every 64 faults, which is
    too coarse for the limit."""
    found = {}
    with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as rollup:
        for line in rollup:
            key = line.split(":", 1)[0]
            if key in ("Rss", "Anonymous"):
                found[key] = int(line.split()[1])
    if len(found) != 2:
        raise AssertionError(f"resident memory not in /proc/{pid}/smaps_rollup: {found}")
    return {"VmRSS": found["Rss"], "RssAnon": found["Anonymous"], "RssFile": found["Rss"] - found["Anonymous"]}


def resident_text(kib):
    return f"{kib['VmRSS']} KiB ({kib['RssAnon']} anonymous, {kib['RssFile']} of files)"


def display_status():
    try:
        f = open("/run/push-display.status", encoding="ascii")
    except FileNotFoundError:
        return {}
    with f:
        return dict(line.split(None, 1) for line in f.read().split("\n") if " " in line)


def unexpected_warnings(lines):
    return [line for line in lines if " WARN  " in line and not any(w in line for w in EXPECTED_WARNINGS)]


def replug(korvel, disappeared):
    subprocess.run(["push-gadget", "unplug"], check=True)
    korvel.wait_for_line("WARN  Push 3 disappeared", disappeared)
    subprocess.run(["push-gadget", "plug", "--no-wait"], check=True)
    wait_until(lambda: "f_midi" in seq_clients(), "the gadget's end did not come back", 30)
    # The old peer's input closed itself when the gadget went; its output stays (rtmidi may hang closing it).
    push = PlayedPush()
    korvel.wait_for_line("Push 3 User Port connected", disappeared + 1)
    return push


seconds = int(sys.argv[2])
started = time.monotonic()
push = PlayedPush()
korvel = Korvel(sys.argv[1])
korvel.wait_for_line("Push 3 User Port connected")
korvel.wait_for_line("virtual ports created")
logic = PlayedLogic()
korvel.wait_for_line("INFO  display opened")
say("korvel connected to the Push, its display and the Logic peer")

baseline = None
frames_at_minute = int(display_status().get("good", "0"))
peak = None
replugs = 0
sent = 0
next_replug = started + REPLUG_SECONDS
end = started + seconds
while time.monotonic() < end:
    if korvel.process.poll() is not None:
        raise AssertionError(f"korvel ended ({korvel.process.returncode}); its log:\n" + "\n".join(korvel.lines()[-40:]))
    for _ in range(10):
        push.play()
        logic.play()
        sent += 2
    time.sleep(0.05)
    if time.monotonic() >= next_replug:
        rss = resident_kib(korvel.process.pid)
        frames = int(display_status().get("good", "0"))
        if frames <= frames_at_minute:
            raise AssertionError(f"no whole frame reached the display this minute: {display_status()}")
        if baseline is None:
            baseline = rss
        peak = rss if peak is None or rss["RssAnon"] > peak["RssAnon"] else peak
        say(f"minute {replugs + 1}: {sent} messages played, resident {resident_text(rss)}, "
            f"{frames - frames_at_minute} frames this minute, {push.input.count} messages to the Push, "
            f"{logic.mcu_in.count + logic.lp_in.count} to Logic")
        replugs += 1
        push = replug(korvel, replugs)
        korvel.wait_for_line("INFO  display opened", replugs + 1)
        frames_at_minute = int(display_status().get("good", "0"))
        next_replug += REPLUG_SECONDS  # on the minute, however long the replug took

# The last stretch, since the last replug: the display is still fed.
wait_until(lambda: int(display_status().get("good", "0")) > frames_at_minute + 30,
           f"the display stopped receiving frames: {display_status()}", 30)
final = resident_kib(korvel.process.pid)
baseline = baseline or final
peak = final if peak is None or final["RssAnon"] > peak["RssAnon"] else peak
lines = korvel.lines()
status = korvel.terminate()
bad = unexpected_warnings(lines)
growth = {key: final[key] - baseline[key] for key in final}
say(f"{replugs} replugs, {sent} messages played, resident {resident_text(baseline)} after the first minute, "
    f"{resident_text(final)} at the end (growth {resident_text(growth)}, peak anonymous {peak['RssAnon']} KiB), "
    f"display: {display_status()}")
assert status == 0, f"exit status {status}"
assert not bad, "unexpected warnings:\n" + "\n".join(bad[:20])
assert growth["RssAnon"] < MEMORY_GROWTH_LIMIT, \
    f"anonymous resident memory grew by {growth['RssAnon']} KiB after the first minute"
disappeared = sum("WARN  Push 3 disappeared" in line for line in lines)
cut_off = sum("WARN  display send failed: " in line for line in lines)
say(f"WARN lines: {disappeared} \"Push 3 disappeared\", {cut_off} \"display send failed\", {len(bad)} others")
assert disappeared == replugs, "a disappearance not caused by a replug"
# An unplug cuts off at most the frame being written; the closed display is not written again.
assert cut_off <= replugs, f"{cut_off} failed display sends in {replugs} replugs"
print(f"soak: passed: {seconds} s, {replugs} replugs, memory growth {growth} KiB, "
      f"{int(display_status().get('good', '0'))} whole frames, {display_status().get('bad', '?')} cut off")
