"""Logic's side of korvel's Mackie Control surface "Push3 MCU", played by a VM test: it takes the
surface up with the handshake, answers the surface's later connection queries and its presses of
SMPTE/BEATS the way Logic does, and writes the LCD and faders. Independent of korvel's code."""
import mido
from korvel_process import Collector, sysex_bytes
from midipeer import connect_output, find_port

HEADER = [0x00, 0x00, 0x66, 0x14]
SERIAL = list(b"KRVL742")
CONNECTION_QUERY = bytes([0xF0, *HEADER, 0x01, *SERIAL])  # followed by 4 challenge bytes
CONFIRMATION = bytes([0xF0, *HEADER, 0x03, *SERIAL, 0xF7])
HOST_REPLY = HEADER + [0x02, *SERIAL, 1, 2, 3, 4]
SMPTE_BEATS = 0x35
SMPTE_LED, BEATS_LED = 0x71, 0x72


def is_connection_query(message):
    data = sysex_bytes(message) or b""
    return data.startswith(CONNECTION_QUERY) and len(data) == 18


class LogicPeer:
    def __init__(self, output=None, input=None):
        """On korvel's "Push3 MCU" ports in the ALSA sequencer, or on the given mido ports."""
        self.output = output or connect_output("Push3 MCU")
        self.input = Collector(input or mido.open_input(find_port(mido.get_input_names(), "Push3 MCU")))
        self.input.port.callback = self._answer
        self.online = False
        self.beats = True  # Logic shows Bars/Beats until a press switches it

    def _answer(self, message):
        self.input._take(message)
        if self.online and is_connection_query(message):
            self.output.send(mido.Message("sysex", data=HOST_REPLY))
        elif message.type == "note_on" and message.note == SMPTE_BEATS and message.velocity > 0:
            self.beats = not self.beats
            self.output.send(mido.Message("note_on", note=SMPTE_LED, velocity=0 if self.beats else 127))
            self.output.send(mido.Message("note_on", note=BEATS_LED, velocity=127 if self.beats else 0))

    def handshake(self):
        """Device query, the surface's connection query, the host's reply, the confirmation."""
        self.input.clear()
        self.output.send(mido.Message("sysex", data=HEADER + [0x00]))
        self.input.wait(lambda got: any(is_connection_query(m) for m in got),
                        "no connection query in answer to the device query")
        self.online = True
        self.output.send(mido.Message("sysex", data=HOST_REPLY))
        self.input.wait(lambda got: any(sysex_bytes(m) == CONFIRMATION for m in got), "no connection confirmation")

    def write_lcd(self, position, text):
        self.output.send(mido.Message("sysex", data=HEADER + [0x12, position, *text.encode("ascii")]))

    def set_fader(self, strip, value):
        """Logic moves the strip's fader to the 14-bit `value`."""
        self.output.send(mido.Message("pitchwheel", channel=strip, pitch=value - 8192))
