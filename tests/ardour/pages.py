#!/usr/bin/python3
"""korvel's mix pages against Ardour's Mackie support: with Kick selected, the Sends page switches
Ardour's V-Pot assignment (korvel presses Ardour's Send button, and Ardour puts Kick's sends on
the strips: Reverb's name on the first), and the first encoder then raises Kick's send to Reverb
from its -inf at load, not Kick's gain; back on the Volume page the same encoder moves Kick's
gain and leaves the send. The master encoder moves Ardour's master, and the level korvel shows for it
(pressing Master) is Ardour's own within 0.1 dB.
Usage: pages.py build/korvel [--keep]"""
import time

from ardour_rig import run, press, settled, wait_for

KICK_ENCODER = 71  # the first track encoder: strip 0
VOLUME_PAGE, SENDS_PAGE = 102, 104  # the first and third upper display buttons
KICK_BUTTON = 20  # the first lower display button
MASTER_ENCODER, MASTER_BUTTON = 79, 28


def main(rig):
    rig.start_jackd()
    rig.make_session("Kick", "Snare", "Bass", "bus:Reverb", "send:Kick>Reverb")
    rig.start_korvel()
    rig.start_ardour()
    rig.wait_for_log("INFO  the DAW connected the Mackie Control emulation")
    rig.wait_for_log('strip 0 name: "" → "Kick"')

    def levels():
        return float(rig.lua('return gain_db("Kick")')), float(rig.lua('return send_db("Kick")'))

    at_load = levels()
    # Ardour's Sends view shows the selected track's sends across the strips.
    press(rig, KICK_BUTTON)
    wait_for("Kick to be selected", lambda: rig.lua('return tostring(route("Kick"):is_selected())') == "true")
    before = len(rig.korvel_lines())
    press(rig, SENDS_PAGE)
    rig.wait_for_log("assignment: pressing send")
    # Whatever the first strip showed before, it shows Kick's send to Reverb now.
    wait_for("the first strip to show Kick's send", lambda: any(
        "strip 0 name: " in line and line.endswith('→ "Reverb"') for line in rig.korvel_lines()[before:]),
             describe=lambda: "korvel's log:\n" + "\n".join(rig.korvel_lines()[before:][-40:]))
    for _ in range(4):
        rig.turn(KICK_ENCODER, +8)
    sent = wait_for("Kick's send to come up and settle",
                    lambda: settled(levels, lambda l: l[1] > at_load[1]),
                    describe=lambda: f"at load {at_load}, now {levels()}")
    assert sent[0] == at_load[0], f"the Sends page moved Kick's gain: {sent}, at load {at_load}"
    print(f"Kick's send: {at_load[1]:.2f} dB up to {sent[1]:.2f} dB")

    press(rig, VOLUME_PAGE)
    time.sleep(0.5)
    for _ in range(4):
        rig.turn(KICK_ENCODER, -8)
    gained = wait_for("Kick's gain to go down and settle",
                      lambda: settled(levels, lambda l: l[0] < at_load[0] - 1.0),
                      describe=lambda: f"after the send {sent}, now {levels()}")
    assert gained[1] == sent[1], f"the Volume page moved Kick's send: {gained}, was {sent}"
    print(f"Kick's gain: {at_load[0]:.2f} dB down to {gained[0]:.2f} dB")

    # No readout has been learned for the master: the level shown comes from Ardour's fader law.
    master = lambda: float(rig.lua("return master_db()"))
    for _ in range(3):
        rig.turn(MASTER_ENCODER, -8)
    moved = wait_for("the master to go down and settle", lambda: settled(master, lambda g: g < -1.0))
    time.sleep(0.5)  # past korvel's own fader release
    hints = len([line for line in rig.korvel_lines() if "header hint: Master " in line])
    press(rig, MASTER_BUTTON)
    shown = wait_for("korvel's master level", lambda: next(
        (line for line in rig.korvel_lines()[::-1] if "header hint: Master " in line), None)
        if len([line for line in rig.korvel_lines() if "header hint: Master " in line]) > hints else None)
    text = shown.split("header hint: Master ", 1)[1]
    assert text.endswith(" dB"), f"korvel's master level: {text!r}"
    assert abs(float(text[:-3]) - moved) <= 0.1, f"korvel shows {text}, Ardour has {moved:.2f} dB"
    print(f"Master: Ardour {moved:.2f} dB, korvel {text}")



if __name__ == "__main__":
    run(main)
