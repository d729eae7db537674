#pragma once
// Checks the byte stream that arrives at the display's bulk OUT endpoint, read by read, and
// counts the frames that came whole (the 16-byte header, then exactly 327,680 bytes) and those
// that did not (a frame cut short, too long, or data without a header before it).
//
// Frame edges are found from the transfers: the host writes the header on its own, so it ends
// in a short packet and finishes a read, and a read ends short at no other place (every frame
// piece is a whole number of packets). A read may still carry the rest of a frame cut short
// before the header, when the host gave up on a write.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvel {

class DisplayFrameChecker {
public:
    /// Takes one read from the endpoint: what the host sent since the previous read.
    void feed(std::span<const std::uint8_t> read);

    std::uint64_t goodFrames() const { return good_; }
    std::uint64_t badFrames() const { return bad_; }
    std::uint64_t bytes() const { return bytes_; }
    /// FNV-1a hash of the last good frame's 327,680 bytes.
    std::optional<std::uint64_t> lastGoodHash() const { return lastGoodHash_; }
    /// Whether every pixel of the last good frame has one colour (a blank page), once unmasked.
    std::optional<bool> lastGoodUniform() const { return lastGoodUniform_; }

private:
    void take(std::span<const std::uint8_t> data);
    void noteColours(std::span<const std::uint8_t> data);

    bool inFrame_ = false;
    bool stray_ = false; // within a run of data that belongs to no frame (counted once)
    std::size_t received_ = 0;
    std::uint64_t hash_ = 0;
    bool uniform_ = true;
    std::array<std::uint8_t, 2> firstPixel_{};
    std::uint64_t good_ = 0;
    std::uint64_t bad_ = 0;
    std::uint64_t bytes_ = 0;
    std::optional<std::uint64_t> lastGoodHash_;
    std::optional<bool> lastGoodUniform_;
};

/// FNV-1a over `data`, continuing from `hash` (start with `fnvOffset`).
inline constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ull;
std::uint64_t fnv1a(std::span<const std::uint8_t> data, std::uint64_t hash = fnvOffset);

} // namespace korvel
