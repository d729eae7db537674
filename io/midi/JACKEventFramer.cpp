#include "io/midi/JACKEventFramer.h"

namespace korvel {

namespace {

// Data bytes after a status byte; status bytes that never take any are not asked.
std::size_t dataBytes(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    case 0xF0: return status == 0xF2 ? 2 : 1; // F1 and F3 take one
    default: return 2;
    }
}

} // namespace

void frameJACKEvents(std::span<const std::uint8_t> input, JACKEvents& out) {
    bool inSysex = false;
    bool sysexOpen = false;   // a piece of the message has been started in `out`
    std::uint8_t running = 0; // the status a data byte continues; 0 for none
    std::size_t pending = 0;  // data bytes still wanted by the message being built
    auto end = [&] { out.ends.push_back(out.bytes.size()); };
    auto endSysexPiece = [&] {
        if (sysexOpen) end();
        sysexOpen = false;
    };
    for (const std::uint8_t byte : input) {
        if (byte >= 0xF8) {
            // Real-time: between messages, or between the pieces of a system-exclusive one.
            endSysexPiece();
            // Ahead of a message still being built, which it interrupts.
            const std::size_t start = out.ends.empty() ? 0 : out.ends.back();
            out.bytes.insert(out.bytes.begin() + static_cast<std::ptrdiff_t>(start), byte);
            out.ends.push_back(start + 1);
            continue;
        }
        if (inSysex) {
            if (byte < 0x80 || byte == 0xF7) {
                out.bytes.push_back(byte);
                sysexOpen = true;
                if (byte == 0xF7) {
                    endSysexPiece();
                    inSysex = false;
                }
                continue;
            }
            endSysexPiece(); // another status byte leaves the message unfinished
            inSysex = false;
        }
        if (byte < 0x80) {
            if (running == 0) continue;
            if (pending == 0) {
                // Running status: the message starts again with its status byte.
                out.bytes.push_back(running);
                pending = dataBytes(running);
            }
            out.bytes.push_back(byte);
            if (--pending == 0) {
                end();
                if (running >= 0xF0) running = 0;
            }
            continue;
        }
        if (pending > 0) {
            // The message before was cut short: take it back.
            const std::size_t start = out.ends.empty() ? 0 : out.ends.back();
            out.bytes.resize(start);
            pending = 0;
        }
        if (byte == 0xF0) {
            inSysex = true;
            sysexOpen = true;
            out.bytes.push_back(byte);
            continue;
        }
        if (byte == 0xF7) {
            running = 0;
            continue;
        }
        if (byte < 0xF0 || byte == 0xF1 || byte == 0xF2 || byte == 0xF3) {
            running = byte;
            out.bytes.push_back(byte);
            pending = dataBytes(byte);
            continue;
        }
        running = 0; // F4, F5, F6: whole in themselves
        out.bytes.push_back(byte);
        end();
    }
    if (pending > 0) out.bytes.resize(out.ends.empty() ? 0 : out.ends.back());
    endSysexPiece();
}

} // namespace korvel
