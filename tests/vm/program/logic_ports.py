#!/usr/bin/env python3
"""The real program over the ALSA sequencer: another client sees korvel's ports with their names;
a Mackie Control host's device query is answered and the handshake completes; a Launchpad layout
query is answered; the idle program sleeps; SIGTERM ends it with status 0."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mido  # noqa: E402
from korvel_process import Collector, Korvel, sysex_bytes  # noqa: E402
from midipeer import connect_output, find_port, seq_clients  # noqa: E402

korvel = Korvel(sys.argv[1], "--test-port")
korvel.wait_for_line("virtual ports created: Push3 MCU, LPProMK3 DAW, Push 3 Keys, Push 3 Commands, Push 3 Clock")
korvel.wait_for_line('test input port enabled: send Push-format MIDI to "Push 3 Test Input"')

ports = seq_clients().get("korvel")
assert ports is not None, f"no korvel client: {seq_clients()}"
expected = ["Push3 MCU", "Push3 MCU", "LPProMK3 DAW", "LPProMK3 DAW", "Push 3 Keys", "Push 3 Commands",
            "Push 3 Clock", "Push 3 Test Input"]
assert sorted(p for p in ports if p in expected) == sorted(expected), f"korvel's ports: {ports}"

# Logic's side of the Mackie Control surface.
mcu_in = Collector(mido.open_input(find_port(mido.get_input_names(), "Push3 MCU")))
mcu_out = connect_output("Push3 MCU")
header = [0x00, 0x00, 0x66, 0x14]
query_reply = bytes([0xF0, *header, 0x01, *b"KRVL742"])

mcu_out.send(mido.Message("sysex", data=header + [0x00]))  # device query
mcu_in.wait(lambda got: any((sysex_bytes(m) or b"").startswith(query_reply) and len(m.bytes()) == 18 for m in got),
            "no host connection query in answer to the device query")
mcu_in.clear()
mcu_out.send(mido.Message("sysex", data=header + [0x02, *b"KRVL742", 1, 2, 3, 4]))  # host connection reply
confirmation = bytes([0xF0, *header, 0x03, *b"KRVL742", 0xF7])
mcu_in.wait(lambda got: any(sysex_bytes(m) == confirmation for m in got), "no connection confirmation")

# Logic's side of the Launchpad.
lp_in = Collector(mido.open_input(find_port(mido.get_input_names(), "LPProMK3 DAW")))
lp_out = connect_output("LPProMK3 DAW")
lp_out.send(mido.Message("sysex", data=[0x00, 0x20, 0x29, 0x02, 0x0E, 0x00]))
layout_reply = bytes([0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x00, 0x00, 0x00, 0xF7])
lp_in.wait(lambda got: any(sysex_bytes(m) == layout_reply for m in got), "no layout reply")

# Idle: no Push, Logic silent. A program that polls instead of sleeping shows here.
before = korvel.cpu_seconds()
time.sleep(10)
idle = korvel.cpu_seconds() - before
print(f"idle CPU time over 10 s (emulated guest): {idle:.2f} s")

status = korvel.terminate()
assert status == 0, f"exit status {status}"
assert any("INFO  shutting down" in line for line in korvel.lines()), korvel.lines()
print("logic ports: names, Mackie handshake, Launchpad layout query, orderly stop")
