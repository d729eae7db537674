#!/usr/bin/python3
"""korvel against Ardour's Mackie support: the strips take Ardour's track names (a send and a
plug-in in the session must not disturb them), and a track encoder on the volume page moves
that track's gain in Ardour, down and then up, while the next track's stays where it was.
Usage: mixer.py build/korvel [--keep]"""
import sys

from ardour_rig import Rig, wait_for

NAMES = ["Kick", "Snare", "Bass", "Reverb"]
SNARE_ENCODER = 72  # the second track encoder: strip 1, counted from 0


def main():
    rig = Rig(sys.argv[1])
    passed = False
    try:
        rig.start_jackd()
        rig.make_session("Kick", "Snare", "Bass", "bus:Reverb", "send:Kick>Reverb", "plugin:Bass=ACE Compressor")
        rig.start_korvel()
        rig.start_ardour()
        assert rig.lua('return route("Kick"):nth_send(0):name()') == "Reverb"
        assert rig.lua('return route("Bass"):nth_plugin(0):name()') == "ACE Compressor"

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
        passed = True
    finally:
        rig.close(keep="--keep" in sys.argv or not passed)


def settled(read, good):
    """The reading once it is good and has not changed for 0.3 s; None before."""
    import time
    first = read()
    if not good(first):
        return None
    time.sleep(0.3)
    return first if read() == first else None


if __name__ == "__main__":
    main()
