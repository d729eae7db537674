#!/usr/bin/python3
"""korvel against Ardour's Mackie support: the handshake completes in Ardour's dialect and korvel
tells Ardour from it; the strips take Ardour's track names (a send and a plug-in in the session must not disturb them); a track
encoder on the volume page moves that track's gain in Ardour, down and then up, while the next
track's stays where it was; on the pan page the same encoder turns its pan and leaves the gain;
Mute held with a lower display button mutes that track alone; Play starts Ardour's transport.
Usage: mixer.py build/korvel [--keep]"""
import time

from ardour_rig import run, press, settled, wait_for

NAMES = ["Kick", "Snare", "Bass", "Reverb"]
SNARE_ENCODER = 72  # the second track encoder: strip 1, counted from 0
PAN_PAGE = 103  # the second upper display button
MUTE = 60
BASS_BUTTON = 22  # the third lower display button
PLAY = 85


def main(rig):
    rig.start_jackd()
    rig.make_session("Kick", "Snare", "Bass", "bus:Reverb", "send:Kick>Reverb", "plugin:Bass=ACE Compressor")
    rig.start_korvel()
    rig.start_ardour()
    assert rig.lua('return route("Kick"):nth_send(0):name()') == "Reverb"
    assert rig.lua('return route("Bass"):nth_plugin(0):name()') == "ACE Compressor"

    # Ardour answers only the Logic Control offer; korvel names no Logic when the host is Ardour.
    rig.wait_for_log("INFO  the DAW connected the Mackie Control emulation")
    assert not any("Logic connected" in line for line in rig.korvel_lines())
    for strip, name in enumerate(NAMES):
        rig.wait_for_log(f'strip {strip} name: "" → "{name}"')

    def gains():
        return float(rig.lua('return gain_db("Snare")')), float(rig.lua('return gain_db("Bass")'))

    assert gains() == (0.0, 0.0), f"gains at load: {gains()}"
    for _ in range(4):
        rig.turn(SNARE_ENCODER, -8)
    lowered = wait_for("Snare's gain to go down and settle", lambda: settled(gains, lambda g: g[0] < -1.0))
    assert lowered[1] == 0.0, f"Bass moved with Snare: {lowered}"
    for _ in range(2):
        rig.turn(SNARE_ENCODER, +8)
    raised = wait_for("Snare's gain to come up", lambda: settled(gains, lambda g: g[0] > lowered[0]))
    assert raised[0] < 0.0 and raised[1] == 0.0, f"after turning back up half way: {raised}"
    print(f"Snare: 0 dB, down to {lowered[0]:.2f} dB, up to {raised[0]:.2f} dB")

    def pan():
        return float(rig.lua('return route("Snare"):pan_azimuth_control():get_value()'))

    assert pan() == 0.5, f"Snare's pan at load: {pan()}"
    press(rig, PAN_PAGE)
    time.sleep(0.3)
    for _ in range(3):
        rig.turn(SNARE_ENCODER, +4)
    panned = wait_for("Snare's pan to move right", lambda: settled(pan, lambda p: p > 0.5))
    assert gains() == raised, f"the pan page moved a gain: {gains()}, was {raised}"
    print(f"Snare's pan: 0.5 to {panned:.3f}")

    def muted():
        return [rig.lua(f'return tostring(route("{n}"):muted())') for n in NAMES]

    assert muted() == ["false"] * 4, f"muted at load: {muted()}"
    rig.send_push(0xB0, MUTE, 0x7F)
    press(rig, BASS_BUTTON)
    rig.send_push(0xB0, MUTE, 0x00)
    wait_for("Bass alone to be muted", lambda: muted() == ["false", "false", "true", "false"],
             describe=lambda: f"muted: {muted()}")

    assert rig.lua("return tostring(Session:transport_rolling())") == "false"
    press(rig, PLAY)
    wait_for("Ardour's transport to roll", lambda: rig.lua("return tostring(Session:transport_rolling())") == "true")


if __name__ == "__main__":
    run(main)
