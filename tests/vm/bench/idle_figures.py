#!/usr/bin/env python3
"""idle_figures.py KORVEL — inside a VM started with --push-display: the idle program's CPU use and
resident memory, once with the display and once with --no-display, the emulated Push connected
and nothing played. Prints one line: "idle " and a JSON object, for scripts/bench-report."""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "program"))
from korvel_process import Korvel  # noqa: E402

SETTLE_SECONDS = 12  # past the identity retries and the first probe of Logic
MEASURE_SECONDS = 20


def resident_mib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return None


def cpu_seconds(pid):
    """(user, system) CPU seconds of the process so far."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / tick, int(fields[12]) / tick


def measure(*arguments, log):
    korvel = Korvel(sys.argv[1], *arguments, log=log)
    korvel.wait_for_line("Push 3 User Port connected")
    if "--no-display" not in arguments:
        korvel.wait_for_line("INFO  display opened")
    time.sleep(SETTLE_SECONDS)
    before, start = cpu_seconds(korvel.process.pid), time.monotonic()
    time.sleep(MEASURE_SECONDS)
    after, elapsed = cpu_seconds(korvel.process.pid), time.monotonic() - start
    user = (after[0] - before[0]) / elapsed * 100
    system = (after[1] - before[1]) / elapsed * 100
    rss = resident_mib(korvel.process.pid)
    status = korvel.terminate()
    assert status == 0, f"exit status {status}"
    return {"cpu_percent": user + system, "user_percent": user, "system_percent": system, "rss_mib": rss}


figures = {"display": measure(log="/tmp/korvel-display.log"),
           "no_display": measure("--no-display", log="/tmp/korvel-no-display.log")}
print("idle " + json.dumps(figures), flush=True)
