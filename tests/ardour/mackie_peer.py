#!/usr/bin/python3
"""A bare Mackie Control surface on a JACK server, for driving Ardour without korvel.

It offers itself as a Mackie Control main unit to the first device query it gets, writes every
message it receives to the log as a line "<seconds> recv <hex bytes>", and sends the messages
given on standard input, one a line in hex ("90 5e 7f"). Its ports are "<name>:in" and
"<name>:out"; the caller connects them.
"""
import argparse
import queue
import sys
import threading
import time

import jack

SERIAL = bytes([0x4B, 0x52, 0x56, 0x31, 0x32, 0x33, 0x34])
CHALLENGE = bytes([0x11, 0x22, 0x33, 0x44])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--name", default="mcupeer")
    ap.add_argument("--log", required=True)
    args = ap.parse_args()

    client = jack.Client(args.name, no_start_server=True)
    inport = client.midi_inports.register("in")
    outport = client.midi_outports.register("out")
    received = queue.Queue()
    outgoing = queue.Queue()

    @client.set_process_callback
    def process(frames):
        outport.clear_buffer()
        for _, data in inport.incoming_midi_events():
            msg = bytes(data)
            received.put(msg)
            # The offer must not wait for the writer thread: the host times a handshake out.
            if len(msg) == 7 and msg[:5] == b"\xf0\x00\x00\x66\x14" and msg[5] == 0x00:
                outgoing.put(b"\xf0\x00\x00\x66\x14\x01" + SERIAL + CHALLENGE + b"\xf7")
        while True:
            try:
                outport.write_midi_event(0, outgoing.get_nowait())
            except queue.Empty:
                break

    log = open(args.log, "a", buffering=1)

    def writer():
        while True:
            msg = received.get()
            log.write("%.6f recv %s\n" % (time.time(), msg.hex(" ")))

    threading.Thread(target=writer, daemon=True).start()
    with client:
        for line in sys.stdin:
            line = line.strip()
            if line:
                outgoing.put(bytes.fromhex(line))
                log.write("%.6f sent %s\n" % (time.time(), line))


if __name__ == "__main__":
    main()
