"""MIDI peers for VM tests: mido over python-rtmidi on the ALSA sequencer.

They share no code with korvel, so a fault on korvel's side cannot be mirrored by its peer.
Port names are the sequencer's own ("Midi Through Port-0", "Ableton Push 3 MIDI 1"); mido adds
the client name and numbers around them, which find_port() looks past.
"""
import ctypes
import ctypes.util
import errno
import queue
import re
import select
import subprocess
import threading
import time
import traceback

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


class GadgetInput:
    """What korvel sends down one cable of the emulated Push, read at the gadget's raw MIDI
    device, like a mido input port (`callback` gets each message, on a thread of its own).

    Not through the sequencer: its queue for a reader holds 200 events and is emptied whole when
    it overflows, which korvel's connection burst (some 300 messages) does to a python reader in
    an emulated guest. Raw MIDI keeps the bytes in a buffer of the size we ask for."""

    BUFFER_BYTES = 256 * 1024
    _NONBLOCK = 0x0002  # SND_RAWMIDI_NONBLOCK
    _asound = None

    def __init__(self, cable):
        lib = self._library()
        self.name = f"{_gadget_card()},0,{cable}"
        self._handle = ctypes.c_void_p()
        err = lib.snd_rawmidi_open(ctypes.byref(self._handle), None, self.name.encode(), self._NONBLOCK)
        if err < 0:
            raise AssertionError(f"cannot open the gadget's raw MIDI {self.name}: {lib.snd_strerror(err).decode()}")
        params = ctypes.c_void_p()
        lib.snd_rawmidi_params_malloc(ctypes.byref(params))
        try:
            lib.snd_rawmidi_params_current(self._handle, params)
            lib.snd_rawmidi_params_set_buffer_size(self._handle, params, self.BUFFER_BYTES)
            err = lib.snd_rawmidi_params(self._handle, params)
            if err < 0:
                raise AssertionError(f"{self.name}: buffer of {self.BUFFER_BYTES} refused: {lib.snd_strerror(err).decode()}")
        finally:
            lib.snd_rawmidi_params_free(params)
        descriptor = (ctypes.c_int * 2)()  # struct pollfd: int fd; short events, revents
        if lib.snd_rawmidi_poll_descriptors(self._handle, descriptor, 1) != 1:
            raise AssertionError(f"{self.name}: no poll descriptor")
        self._fd = descriptor[0]
        self._callback = None
        self._stopping = False
        self._thread = threading.Thread(target=self._read, daemon=True)

    @classmethod
    def _library(cls):
        if cls._asound is None:
            lib = ctypes.CDLL(ctypes.util.find_library("asound") or "libasound.so.2")
            handle, params = ctypes.c_void_p, ctypes.c_void_p
            lib.snd_rawmidi_open.argtypes = [ctypes.POINTER(handle), ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            lib.snd_rawmidi_params_malloc.argtypes = [ctypes.POINTER(params)]
            lib.snd_rawmidi_params_current.argtypes = [handle, params]
            lib.snd_rawmidi_params_set_buffer_size.argtypes = [handle, params, ctypes.c_size_t]
            lib.snd_rawmidi_params.argtypes = [handle, params]
            lib.snd_rawmidi_params_free.argtypes = [params]
            lib.snd_rawmidi_poll_descriptors.argtypes = [handle, ctypes.c_void_p, ctypes.c_uint]
            lib.snd_rawmidi_read.argtypes = [handle, ctypes.c_void_p, ctypes.c_size_t]
            lib.snd_rawmidi_read.restype = ctypes.c_ssize_t
            lib.snd_rawmidi_close.argtypes = [handle]
            lib.snd_strerror.restype = ctypes.c_char_p
            cls._asound = lib
        return cls._asound

    @property
    def callback(self):
        return self._callback

    @callback.setter
    def callback(self, callback):
        # Reading starts with the first callback: until then the bytes wait in the buffer.
        self._callback = callback
        if self._thread.ident is None and not self._stopping:
            self._thread.start()

    def _read(self):
        lib = self._library()
        parser = mido.Parser()
        poller = select.poll()
        poller.register(self._fd, select.POLLIN)
        chunk = ctypes.create_string_buffer(4096)
        try:
            while not self._stopping:
                events = poller.poll(100)
                if not events:
                    continue
                count = lib.snd_rawmidi_read(self._handle, chunk, len(chunk))
                if count == -errno.EAGAIN and not events[0][1] & (select.POLLERR | select.POLLHUP):
                    continue
                if count <= 0:
                    break  # the gadget is gone: the unplug waits for this device to be closed
                parser.feed(chunk.raw[:count])
                for message in parser:
                    try:
                        self._callback(message)
                    except Exception:  # reported as mido's own ports do, and reading goes on
                        traceback.print_exc()
        finally:
            lib.snd_rawmidi_close(self._handle)

    def close(self):
        started = self._thread.ident is not None
        self._stopping = True
        if started:
            self._thread.join()  # the reader closes the device
        else:
            self._library().snd_rawmidi_close(self._handle)


def _gadget_card():
    """hw:N of the emulated Push's own end, card "f_midi" (the last listed, should an unplugged one linger)."""
    with open("/proc/asound/cards", encoding="utf-8") as cards:
        numbers = [m.group(1) for line in cards if (m := re.match(r"^\s*(\d+) \[.*\]: .* - f_midi$", line))]
    if not numbers:
        raise AssertionError("no f_midi card: is the emulated Push plugged in?")
    return f"hw:{numbers[-1]}"
