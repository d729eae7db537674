#!/usr/bin/env python3
"""A stand-in for the emulated Push display, for the harness's own test: serves a FunctionFS
function with one vendor interface and one bulk OUT endpoint, and appends every byte the host
sends there to /tmp/display-sink.bin. Started by push-gadget with the FunctionFS mount point."""
import errno
import os
import struct
import sys

mount = sys.argv[1]
OUT_FILE = "/tmp/display-sink.bin"

# FunctionFS wants full- and high-speed descriptor sets: interface 0 (vendor class) and EP 1 OUT.
interface = struct.pack("<9B", 9, 4, 0, 0, 1, 0xFF, 0, 0, 1)


def bulk_out(max_packet):
    return struct.pack("<4BHB", 7, 5, 0x01, 0x02, max_packet, 0)


DESCRIPTORS_MAGIC_V2, HAS_FS, HAS_HS = 3, 1, 2
sets = interface + bulk_out(64) + interface + bulk_out(512)
body = struct.pack("<II", 2, 2) + sets
descriptors = struct.pack("<III", DESCRIPTORS_MAGIC_V2, 12 + len(body), HAS_FS | HAS_HS) + body

STRINGS_MAGIC = 2
texts = struct.pack("<H", 0x0409) + b"Display\0"
strings = struct.pack("<IIII", STRINGS_MAGIC, 16 + len(texts), 1, 1) + texts

ep0 = os.open(os.path.join(mount, "ep0"), os.O_RDWR)
os.write(ep0, descriptors)
os.write(ep0, strings)

open(OUT_FILE, "wb").close()
ep1 = os.open(os.path.join(mount, "ep1"), os.O_RDWR)
while True:
    try:
        # Blocks until the host has configured the device; fails while it is unplugged.
        data = os.read(ep1, 65536)
    except OSError as error:
        if error.errno in (errno.ESHUTDOWN, errno.ECONNRESET, errno.EPIPE):
            continue
        raise
    with open(OUT_FILE, "ab") as out:
        out.write(data)
