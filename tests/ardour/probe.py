#!/usr/bin/python3
"""korvel's liveness probe against Ardour: Ardour left idle for longer than the probe's period is
probed and found listening, with no "not responding" notice on the page and the MCU status
staying ok; stopped (SIGSTOP), a probe
finds it silent and the page says "The DAW isn't responding — …"; going on (SIGCONT), the notice
goes once a probe finds it listening again. The page is read from korvel's snapshot.
Usage: probe.py build/korvel [--keep]"""
import signal
import time

from ardour_rig import run, wait_for

PROBE_PERIOD_SECONDS = 60 + 15  # while the host listens, and past the Push's idle time before it
PROBE_REQUEST = (0xF0, 0x7D, 0x50, 0xF7)  # on the test input: probe now
DEAF_NOTICE = "The DAW isn\u2019t responding \u2014 "
PAGE_SECONDS = 15


def main(rig):
    rig.start_jackd()
    rig.make_session("Kick")
    rig.start_korvel()
    rig.start_ardour()
    rig.wait_for_log("INFO  the DAW connected the Mackie Control emulation")
    rig.wait_for_log("input probe (startup): the DAW is listening")

    def notice():
        return (rig.page() or {}).get("notification") or ""

    def mcu_status():
        return next((item["state"] for item in (rig.page() or {}).get("status", []) if item["text"] == "MCU"), None)

    def probes(kind):
        return sum(f"input probe ({kind}) begins" in line for line in rig.korvel_lines())

    def no_answer():
        return [line for line in rig.korvel_lines() if "NO ANSWER" in line]

    idle_until = time.monotonic() + PROBE_PERIOD_SECONDS
    while time.monotonic() < idle_until:
        assert not no_answer(), f"a probe misfired while Ardour idled: {no_answer()}"
        assert not notice().startswith(DEAF_NOTICE), f"the page said {notice()!r} while Ardour idled"
        assert mcu_status() == "ok", f"the MCU status was {mcu_status()!r} while Ardour idled"
        time.sleep(1.0)
    assert probes("periodic") >= 1, "no periodic probe ran while Ardour idled:\n" + "\n".join(
        rig.korvel_lines()[-40:])
    print(f"{probes('periodic')} periodic probe(s) in {PROBE_PERIOD_SECONDS} s of idle Ardour, no notice")

    # Stopped for a few seconds only: JACK drops a client that misses its cycles for long.
    rig.ardour.signal(signal.SIGSTOP)
    try:
        rig.send_push(*PROBE_REQUEST)
        wait_for("the page to say that the DAW isn't responding", lambda: notice().startswith(DEAF_NOTICE),
                 PAGE_SECONDS, describe=lambda: f"the page's notice: {notice()!r}")
    finally:
        rig.ardour.signal(signal.SIGCONT)
    print(f"Ardour stopped: {notice()!r}")
    time.sleep(1.0)
    rig.send_push(*PROBE_REQUEST)
    wait_for("the notice to go once Ardour answers again", lambda: not notice().startswith(DEAF_NOTICE),
             PAGE_SECONDS + 10, describe=lambda: f"the page's notice: {notice()!r}\n" + "\n".join(
                 rig.korvel_lines()[-30:]))
    assert rig.lua("return Session:name()") == "test", "Ardour does not answer Lua after SIGCONT"


if __name__ == "__main__":
    run(main)
