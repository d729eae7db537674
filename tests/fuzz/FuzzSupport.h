#pragma once
// What every fuzz target shares: a check that fails the run loudly, and the MIDI messages a
// fuzzed byte stream holds.

#include "core/midi/MIDIParser.h"

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace korvel::fuzz {

/// Ends the run with `what` when `condition` fails: a broken invariant is a finding, like a crash.
inline void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    // Also where the sanitizers report, for targets whose standard error is closed.
    __sanitizer_report_error_summary(what);
    std::abort();
}

/// Every message in `bytes`, as the program's MIDI input would read them.
inline std::vector<MIDIMessage> messagesIn(std::span<const std::uint8_t> bytes) {
    MIDIParser parser;
    return parser.feed(bytes);
}

/// A complete system-exclusive message: F0, seven-bit data, F7.
inline bool isCompleteSysex(const Bytes& bytes) {
    if (bytes.size() < 2 || bytes.front() != 0xF0 || bytes.back() != 0xF7) return false;
    for (std::size_t i = 1; i + 1 < bytes.size(); ++i)
        if (bytes[i] >= 0x80) return false;
    return true;
}

} // namespace korvel::fuzz
