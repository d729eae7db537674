#!/usr/bin/python3
"""korvel's device page against Ardour's Plug-in mode: with Bass selected the page lists Bass's
plug-ins as Ardour names them on the strips (ACE EQ, then the compressor) and opens the first;
its second upper button opens the ACE Compressor, whose parameters the page then shows with
Ardour's values (read from korvel's page snapshot); the first encoder moves the compressor's
attack, read back with Lua, and leaves the EQ alone. Kick, selected then, has no plug-ins: the
page says so, and korvel stops pressing Ardour's Plug-in button.
Usage: device.py build/korvel [--keep]"""
import time

from ardour_rig import run, press, settled, wait_for

KICK_BUTTON, BASS_BUTTON = 20, 22  # the first and third lower display buttons
DEVICE = 110
SECOND_UPPER = 103
FIRST_ENCODER = 71
PAGE_SECONDS = 15  # several of korvel's 2-second snapshots
# Bass's chain: each plug-in goes in at the top, so the EQ comes first.
EQ, COMPRESSOR = 0, 1


def main(rig):
    rig.start_jackd()
    rig.make_session("Kick", "Snare", "Bass", "plugin:Bass=ACE Compressor", "plugin:Bass=ACE EQ")
    rig.start_korvel()
    rig.start_ardour()
    rig.wait_for_log("INFO  the DAW connected the Mackie Control emulation")
    assert rig.lua(f'return route("Bass"):nth_plugin({COMPRESSOR}):name()') == "ACE Compressor"

    def parameters(slot):
        return [float(rig.lua(
            f'local ok = true; return ARDOUR.LuaAPI.get_plugin_insert_param('
            f'route("Bass"):nth_plugin({slot}):to_insert(), {i}, ok)')) for i in range(4)]

    def page():
        return rig.page() or {}

    def inserts():
        return [label["text"] for label in page().get("topLabels", [])]

    def describe():
        return f"korvel's page: header {page().get('header')!r}, inserts {inserts()}, strips {rig.strip_values()}"

    press(rig, BASS_BUTTON)
    wait_for("Bass to be selected", lambda: rig.lua('return tostring(route("Bass"):is_selected())') == "true")
    press(rig, DEVICE)
    wait_for("the page to list Bass's plug-ins and open the first",
             lambda: inserts()[:1] == ["ACE EQ"] and inserts()[1] and page().get("header") == "ACE EQ",
             PAGE_SECONDS, describe)
    compressor = inserts()[1]

    press(rig, SECOND_UPPER)
    wait_for("the page to show the compressor's parameters",
             lambda: page().get("header") == compressor and rig.strip_values()[0][0] == "Attack",
             PAGE_SECONDS, describe)
    eq_before, before = parameters(EQ), parameters(COMPRESSOR)
    assert abs(float(rig.strip_values()[0][1]) - before[0]) < 0.01, describe()

    rig.turn(FIRST_ENCODER, +5)
    after = wait_for("the compressor's attack to move and settle",
                     lambda: settled(lambda: parameters(COMPRESSOR), lambda p: p[0] > before[0]))
    assert after[1:] == before[1:], f"the attack's encoder moved another parameter: {after}, was {before}"
    assert parameters(EQ) == eq_before, "the attack's encoder moved the EQ"
    wait_for("the page to show the new attack", lambda: abs(float(rig.strip_values()[0][1]) - after[0]) < 0.01,
             PAGE_SECONDS, describe)
    print(f"{compressor}: attack {before[0]:.3f} to {after[0]:.3f}; korvel shows {rig.strip_values()[:4]}")

    def plugin_presses():
        return sum("device: pressing Plug-in" in line for line in rig.korvel_lines())

    press(rig, KICK_BUTTON)
    wait_for("the page to say that Kick has no plug-ins",
             lambda: page().get("header") == "Kick" and page().get("centerText") == "No plug-ins on this track",
             PAGE_SECONDS, describe)
    pressed = plugin_presses()
    time.sleep(2.0)
    assert plugin_presses() == pressed, f"korvel kept pressing Plug-in: {plugin_presses() - pressed} more in 2 s"
    assert "Logic" not in page().get("centerDetail", ""), page().get("centerDetail")


if __name__ == "__main__":
    run(main)
