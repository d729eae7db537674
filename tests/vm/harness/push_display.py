#!/usr/bin/env python3
"""In the VM with the emulated Push 3 and a display program: interface 0 of the device is a
vendor interface with a bulk OUT endpoint, as on the real Push; what the host writes there
reaches the display program, before and after a replug; the MIDI ports are still in place."""
import ctypes
import fcntl
import glob
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from midipeer import seq_clients, wait_until  # noqa: E402

SINK_FILE = "/tmp/display-sink.bin"
USBDEVFS_BULK = 0xC0185502  # _IOWR('U', 2, struct usbdevfs_bulktransfer)
USBDEVFS_CLAIMINTERFACE = 0x8004550F  # _IOR('U', 15, unsigned int)


def read(path):
    with open(path, encoding="ascii") as f:
        return f.read().strip()


def push_device():
    """The sysfs folder of the emulated Push 3 on the host side."""
    found = [d for d in glob.glob("/sys/bus/usb/devices/*")
             if os.path.exists(f"{d}/idVendor")
             and (read(f"{d}/idVendor"), read(f"{d}/idProduct")) == ("2982", "1969")]
    assert len(found) == 1, f"expected one Push 3 on the bus, found {found}"
    return found[0]


def send_to_display(payload):
    device = push_device()
    interface = f"{device}/{os.path.basename(device)}:1.0"
    assert read(f"{interface}/bInterfaceClass") == "ff", "interface 0 is not the vendor interface"
    # The software controller has bulk OUT only on some endpoint numbers: find it, as a driver
    # looking for the first bulk OUT endpoint would.
    endpoints = [e for e in sorted(glob.glob(f"{interface}/ep_*"))
                 if (read(f"{e}/type"), read(f"{e}/direction")) == ("Bulk", "out")]
    assert endpoints, f"interface 0 has no bulk OUT endpoint: {os.listdir(interface)}"
    address = int(read(f"{endpoints[0]}/bEndpointAddress"), 16)

    node = "/dev/bus/usb/%03d/%03d" % (int(read(f"{device}/busnum")), int(read(f"{device}/devnum")))
    fd = os.open(node, os.O_RDWR)
    try:
        fcntl.ioctl(fd, USBDEVFS_CLAIMINTERFACE, struct.pack("I", 0))
        buffer = ctypes.create_string_buffer(payload, len(payload))
        request = bytearray(struct.pack("IIIxxxxQ", address, len(payload), 1000, ctypes.addressof(buffer)))
        sent = fcntl.ioctl(fd, USBDEVFS_BULK, request, True)
        assert sent == len(payload), f"bulk write sent {sent} of {len(payload)} bytes"
    finally:
        os.close(fd)


def sink_holds(expected):
    with open(SINK_FILE, "rb") as f:
        return f.read() == expected


assert "Ableton Push 3" in seq_clients(), "the MIDI side of the Push is missing"
first = bytes(range(256)) * 8 + b"\xff\x00\xaa"
send_to_display(first)
wait_until(lambda: sink_holds(first), "the display program did not receive the first transfer")

subprocess.run(["push-gadget", "replug"], check=True)
second = b"after replug" * 100
send_to_display(second)
wait_until(lambda: sink_holds(first + second), "the display program did not receive the transfer after a replug")

print("push display: interface 0 bulk OUT reaches the display program, across a replug")
