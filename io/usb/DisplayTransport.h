#pragma once
// Where the display loop sends its frames: the Push's USB display, or a stand-in in tests.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace korvel {

class DisplayTransport {
public:
    virtual ~DisplayTransport() = default;

    /// Closes, then finds and opens the display. True when frames can be sent; otherwise false
    /// with `lastError` saying why.
    virtual bool open() = 0;
    /// Lets go of the display. `lastError` is kept.
    virtual void close() = 0;
    /// Writes one whole frame, blocking until it is written. False at once when closed or when
    /// the frame has the wrong length; false after a failed write, which also closes.
    virtual bool send(std::span<const std::uint8_t> frame) = 0;
    /// A frame can be sent now. May be read from any thread; a stale value is harmless.
    virtual bool isOpen() const = 0;
    /// Text of the last failure, for the log; absent after a successful open.
    virtual std::optional<std::string> lastError() const = 0;
};

} // namespace korvel
