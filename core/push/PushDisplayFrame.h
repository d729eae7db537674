#pragma once
// The byte image the Push 3 display takes over USB: 960 × 160 pixels of 16 bits, lines padded
// to 2048 bytes, every byte XORed with a fixed 4-byte pattern, each frame preceded by a fixed
// header. All of it is dictated by the display's firmware.

#include "core/midi/MIDIMessage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel::PushDisplayFrame {

inline constexpr int width = 960;  // pixels per line
inline constexpr int height = 160; // lines
/// Bytes per line on the wire: 1920 pixel bytes and 128 filler bytes.
inline constexpr std::size_t lineBytes = 2048;
/// Pixel bytes per frame (0x50000).
inline constexpr std::size_t frameBytes = lineBytes * height;
/// The input picture: 4 bytes per pixel, rows top to bottom without gaps.
inline constexpr std::size_t inputRowBytes = width * 4;
inline constexpr std::size_t inputBytes = inputRowBytes * height;

/// Sent before every frame.
inline constexpr std::array<std::uint8_t, 16> header = {0xFF, 0xCC, 0xAA, 0x88};
/// XORed over the frame by byte position modulo 4 (filler bytes included).
inline constexpr std::array<std::uint8_t, 4> mask = {0xE7, 0xF3, 0xE7, 0xFF};

/// The display's 16-bit pixel: red in bits 0–4, green 5–10, blue 11–15 (top bits of each).
constexpr std::uint16_t pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint16_t>((r >> 3) | ((g >> 2) << 5) | ((b >> 3) << 11));
}

/// Encodes a picture given as R,G,B,A bytes (alpha ignored) into `into`. A buffer that is not
/// exactly `frameBytes` long is replaced; one that is, is overwritten without allocating.
/// Input beyond `inputBytes` is ignored; pixels missing from a shorter input are black.
void encode(std::span<const std::uint8_t> rgba, Bytes& into);

/// The same for B,G,R,A bytes: Cairo's ARGB32 in memory on a little-endian machine. Cairo's
/// colours are premultiplied, so ignoring alpha shows the picture over black.
void encodeBGRA(std::span<const std::uint8_t> bgra, Bytes& into);

} // namespace korvel::PushDisplayFrame
