"""MIDI peers for VM tests: mido over python-rtmidi on the ALSA sequencer.

They share no code with korvel, so a fault on korvel's side cannot be mirrored by its peer.
Port names are the sequencer's own ("Midi Through Port-0", "Ableton Push 3 MIDI 1"); mido adds
the client name and numbers around them, which find_port() looks past.
"""
import queue
import re
import subprocess
import time

import mido

mido.set_backend("mido.backends.rtmidi")

# Guests are emulated and slow; a message that has not arrived after this long will not.
RECEIVE_SECONDS = 10

# mido's full names read "Client name:Port name 20:0".
_FULL_NAME = re.compile(r"^(?P<client>.*?):(?P<port>.*) (?P<numbers>\d+:\d+)$")


def find_port(names, port):
    """The one full mido name whose port part is exactly `port`; fails when none or several."""
    # rtmidi may list a port more than once.
    found = [n for n in dict.fromkeys(names) if (m := _FULL_NAME.match(n)) and m.group("port") == port]
    if len(found) != 1:
        raise AssertionError(f"expected one port {port!r}, found {found} among {names}")
    return found[0]


def seq_clients():
    """The sequencer's clients as {name: [port names]}, read from the kernel's own listing."""
    clients, current = {}, None
    with open("/proc/asound/seq/clients", encoding="utf-8") as listing:
        for line in listing:
            if m := re.match(r'^Client\s+\d+ : "(.*)" \[', line):
                current = clients.setdefault(m.group(1), [])
            elif (m := re.match(r'^\s+Port\s+\d+ : "(.*)" \(', line)) and current is not None:
                current.append(m.group(1))
    return clients


class Receiver:
    """An input port whose messages queue up until expect() takes them, each within a bound."""

    def __init__(self, port):
        self.messages = queue.Queue()
        self.port = port
        port.callback = self.messages.put

    @classmethod
    def connect(cls, port_name):
        return cls(mido.open_input(find_port(mido.get_input_names(), port_name)))

    @classmethod
    def virtual(cls, port_name, client_name):
        return cls(mido.open_input(port_name, client_name=client_name))

    def expect(self, message):
        try:
            got = self.messages.get(timeout=RECEIVE_SECONDS)
        except queue.Empty:
            raise AssertionError(f"{self.port.name}: nothing arrived, expected {message}") from None
        if got.bytes() != message.bytes():
            raise AssertionError(f"{self.port.name}: expected {message}, got {got}")

    def close(self):
        self.port.close()


def connect_output(port_name):
    """An output port subscribed to the existing port `port_name`."""
    return mido.open_output(find_port(mido.get_output_names(), port_name))


def aconnect(sender, receiver):
    """Subscribes with alsa-utils (client:port, by name), as a third party would."""
    subprocess.run(["aconnect", sender, receiver], check=True)


def wait_until(condition, failure, seconds=RECEIVE_SECONDS):
    """Polls `condition` until it holds; fails with `failure` when `seconds` have passed. For
    things the guest's kernel does in the background (USB transfers, enumeration)."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() >= deadline:
            raise AssertionError(failure)
        time.sleep(0.05)
