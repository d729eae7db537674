#!/usr/bin/python3
"""The level each strip shows on the Push (read from korvel's snapshot of its page) is Ardour's own
gain for that track within 0.1 dB: at load, with distinct gains on the tracks, and again after a
track's encoder moved its gain and both sides settled.
Usage: levels.py build/korvel [--keep]"""

from ardour_rig import run, settled, wait_for

GAINS = {"Kick": -6.0, "Snare": -12.5, "Bass": 2.0}
NAMES = list(GAINS)
BASS_ENCODER = 73  # the third track encoder: strip 2, counted from 0
SNAPSHOT_SECONDS = 15  # several of korvel's 2-second snapshots


def shown_db(text):
    """The level in a strip's value text ("-6.0 dB"), or None for any other text."""
    if not text.endswith(" dB"):
        return None
    number = text[:-3].replace("\u2212", "-")
    if number in ("-\u221e", "-inf"):
        return float("-inf")
    try:
        return float(number)
    except ValueError:
        return None


def main(rig):
    rig.start_jackd()
    rig.make_session(*NAMES, *(f"gain:{n}={g}" for n, g in GAINS.items()))
    rig.start_korvel()
    rig.start_ardour()
    rig.wait_for_log("INFO  the DAW connected the Mackie Control emulation")

    def ardour():
        return [float(rig.lua(f'return gain_db("{n}")')) for n in NAMES]

    def korvel():
        values = dict(rig.strip_values())
        return [shown_db(values.get(n, "")) for n in NAMES]

    def agree(expected):
        shown = korvel()
        return all(s is not None and abs(s - e) <= 0.1 for s, e in zip(shown, expected))

    def describe(expected):
        return lambda: f"Ardour {expected}, korvel's strips {rig.strip_values()}"

    at_load = ardour()
    assert all(abs(a - g) < 0.01 for a, g in zip(at_load, GAINS.values())), f"Ardour's gains at load: {at_load}"
    wait_for("korvel's strips to show Ardour's gains at load", lambda: agree(at_load), SNAPSHOT_SECONDS,
             describe(at_load))
    print(f"at load: Ardour {at_load}, korvel {korvel()}")

    for _ in range(3):
        rig.turn(BASS_ENCODER, -8)
    moved = wait_for("Bass's gain to go down and settle",
                     lambda: settled(ardour, lambda g: g[2] < at_load[2] - 1.0))
    assert moved[:2] == at_load[:2], f"the Bass encoder moved another track: {moved}, at load {at_load}"
    wait_for("korvel's strips to show Ardour's gains after the move", lambda: agree(moved), SNAPSHOT_SECONDS,
             describe(moved))
    print(f"after the move: Ardour {moved}, korvel {korvel()}")


if __name__ == "__main__":
    run(main)
