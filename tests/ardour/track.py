#!/usr/bin/python3
"""korvel's Track page against Ardour's Track view, which puts the selected track's parameters on
the V-Pots: with Kick selected the page names them as Ardour does (Trim, Mon, S-Iso, S-Safe,
Phase) and shows Ardour's values (read from korvel's page snapshot); the first encoder raises
Kick's trim and the third turns its solo isolate on, read back with Lua, and the page shows the
new values. Back on the Volume page the strips name the tracks again.
Usage: track.py build/korvel [--keep]"""

from ardour_rig import run, press, settled, wait_for

NAMES = ["Kick", "Snare", "Bass"]
PARAMETERS = ["Trim", "Mon", "S-Iso", "S-Safe", "Phase"]
TRIM_ENCODER, ISOLATE_ENCODER = 71, 73  # the first and third track encoders
VOLUME_PAGE, TRACK_PAGE = 102, 105  # the first and fourth upper display buttons
KICK_BUTTON = 20  # the first lower display button
PAGE_SECONDS = 15  # several of korvel's 2-second snapshots


def main(rig):
    rig.start_jackd()
    rig.make_session(*NAMES)
    rig.start_korvel()
    rig.start_ardour()
    rig.wait_for_log("INFO  the DAW connected the Mackie Control emulation")

    def titles():
        return [title for title, _ in rig.strip_values()]

    def shown(title):
        return dict(rig.strip_values()).get(title)

    def kick():
        trim = float(rig.lua('return ARDOUR.DSP.accurate_coefficient_to_dB(route("Kick"):trim_control():get_value())'))
        isolated = float(rig.lua('return route("Kick"):solo_isolate_control():get_value()'))
        return trim, isolated

    press(rig, KICK_BUTTON)
    wait_for("Kick to be selected", lambda: rig.lua('return tostring(route("Kick"):is_selected())') == "true")
    press(rig, TRACK_PAGE)
    wait_for("the Track page to name Ardour's parameters", lambda: titles()[:5] == PARAMETERS, PAGE_SECONDS,
             describe=lambda: f"korvel's strips: {rig.strip_values()}")
    at_load = kick()
    assert at_load == (0.0, 0.0), f"Kick's trim and isolate at load: {at_load}"
    assert float(shown("Trim")) == 0.0, f"korvel's strips: {rig.strip_values()}"
    assert shown("S-Iso") == "off", f"korvel's strips: {rig.strip_values()}"

    for _ in range(3):
        rig.turn(TRIM_ENCODER, +8)
    trimmed = wait_for("Kick's trim to come up and settle", lambda: settled(kick, lambda k: k[0] > 1.0))
    assert trimmed[1] == 0.0, f"the trim encoder moved solo isolate: {trimmed}"
    wait_for("the page to show Ardour's trim", lambda: abs(float(shown("Trim") or "nan") - trimmed[0]) <= 0.1,
             PAGE_SECONDS, describe=lambda: f"Ardour {trimmed}, korvel's strips {rig.strip_values()}")
    rig.turn(ISOLATE_ENCODER, +1)
    isolated = wait_for("Kick's solo isolate to turn on", lambda: settled(kick, lambda k: k[1] == 1.0))
    assert isolated[0] == trimmed[0], f"the isolate encoder moved the trim: {isolated}, was {trimmed}"
    wait_for("the page to show solo isolate on", lambda: shown("S-Iso") == "on", PAGE_SECONDS,
             describe=lambda: f"korvel's strips: {rig.strip_values()}")
    print(f"Kick: trim 0 to {trimmed[0]:.2f} dB, solo isolate on; korvel shows {rig.strip_values()[:5]}")

    press(rig, VOLUME_PAGE)
    wait_for("the Volume page to name the tracks again", lambda: titles()[:3] == NAMES, PAGE_SECONDS,
             describe=lambda: f"korvel's strips: {rig.strip_values()}")


if __name__ == "__main__":
    run(main)
