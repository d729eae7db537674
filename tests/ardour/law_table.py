#!/usr/bin/python3
"""Turns the log of fader_law.lua and mackie_peer.py into "position dB" lines: first for each gain
set in Ardour, the last strip-1 fader position Ardour sent after it; then ("sent") for each
position the peer sent, the gain Ardour read back."""
import sys

pos = None
for line in open(sys.argv[1]):
    f = line.split()
    if f[1] == "set":
        pos = None
    elif f[1] == "recv" and f[2] == "e0":
        pos = int(f[3], 16) + 128 * int(f[4], 16)
    elif f[1] == "read":
        print(pos, f[2])
    elif f[1] == "gain":
        print("sent", f[2], f[3])
