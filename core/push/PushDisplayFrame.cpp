#include "core/push/PushDisplayFrame.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace korvel::PushDisplayFrame {

namespace {

static_assert(lineBytes % 4 == 0, "the mask must line up with every line");
static_assert(2 * width <= lineBytes);

// A pair of pixels is two 16-bit values in one little-endian 32-bit word, so the whole mask
// goes on with one XOR.
constexpr std::uint32_t maskWord = std::uint32_t{mask[0]} | std::uint32_t{mask[1]} << 8 |
                                   std::uint32_t{mask[2]} << 16 | std::uint32_t{mask[3]} << 24;

// Byte-addressed so that it holds on any machine.
inline std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// An input pixel read as the little-endian word of its four bytes becomes the display's 16 bits
// with shifts and masks alone; the same expression serves single words and whole vectors. In
// place, because passing wide vectors by value is not portable between instruction sets.
struct RGBA {
    template <class W> static void toPixel(W& w) {
        w = ((w >> 3) & 0x001F) | ((w >> 5) & 0x07E0) | ((w >> 8) & 0xF800);
    }
};
struct BGRA {
    template <class W> static void toPixel(W& w) {
        w = ((w >> 19) & 0x001F) | ((w >> 5) & 0x07E0) | ((w << 8) & 0xF800);
    }
};

// The filler after the pixels is zero bytes under the mask, i.e. the mask itself.
void fillPadding(std::uint8_t* line) {
    for (std::size_t at = 2 * width; at < lineBytes; at += 4)
        std::memcpy(line + at, mask.data(), 4);
}

// One line of which only the first `pixels` (0–960) are in the input; the rest are black.
// Reads the input a byte at a time, so it serves any byte order.
template <class Order> void encodeLine(const std::uint8_t* in, int pixels, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        std::uint32_t value = 0;
        if (x < pixels) {
            value = load32(in + 4 * x);
            Order::toPixel(value);
        }
        out[2 * x] = static_cast<std::uint8_t>(value) ^ mask[(2 * x) % 4];
        out[2 * x + 1] = static_cast<std::uint8_t>(value >> 8) ^ mask[(2 * x + 1) % 4];
    }
    fillPadding(out);
}

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

// Sixteen pixels a step in the compiler's portable vector types. On x86-64 the rows are built
// twice, for AVX2 and for the SSE2 baseline, and the loader picks one for the machine: AVX2
// more than halves the time of every frame. The loader runs the choosing resolver before the
// ThreadSanitizer runtime is up, and instrumented it crashes there: TSan builds take the baseline.
#if defined(__x86_64__) && defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_THREAD__)
#define KORVEL_FRAME_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KORVEL_FRAME_CLONES
#endif

using Words16 = std::uint32_t __attribute__((vector_size(64)));
using Pixels16 = std::uint16_t __attribute__((vector_size(32)));
using Pairs8 = std::uint32_t __attribute__((vector_size(32)));

constexpr int step = 16;
static_assert(width % step == 0);

template <class Order>
[[gnu::always_inline]] inline void encodeRows(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                              int rows) {
    for (int y = 0; y < rows; ++y, in += inputRowBytes, out += lineBytes) {
        for (int x = 0; x < width; x += step) {
            Words16 words;
            std::memcpy(&words, in + 4 * x, sizeof words);
            Order::toPixel(words);
            const Pairs8 masked =
                reinterpret_cast<Pairs8>(__builtin_convertvector(words, Pixels16)) ^ maskWord;
            std::memcpy(out + 2 * x, &masked, sizeof masked);
        }
        fillPadding(out);
    }
}

KORVEL_FRAME_CLONES void encodeRowsRGBA(const std::uint8_t* in, std::uint8_t* out, int rows) {
    encodeRows<RGBA>(in, out, rows);
}
KORVEL_FRAME_CLONES void encodeRowsBGRA(const std::uint8_t* in, std::uint8_t* out, int rows) {
    encodeRows<BGRA>(in, out, rows);
}

template <class Order> void encodeWholeRows(const std::uint8_t* in, std::uint8_t* out, int rows) {
    if constexpr (std::is_same_v<Order, RGBA>) {
        encodeRowsRGBA(in, out, rows);
    } else {
        encodeRowsBGRA(in, out, rows);
    }
}

#else

template <class Order> void encodeWholeRows(const std::uint8_t* in, std::uint8_t* out, int rows) {
    for (int y = 0; y < rows; ++y)
        encodeLine<Order>(in + y * inputRowBytes, width, out + y * lineBytes);
}

#endif

template <class Order> void encodeFrame(std::span<const std::uint8_t> input, Bytes& into) {
    if (into.size() != frameBytes) into = Bytes(frameBytes, 0);
    std::uint8_t* out = into.data();
    // Only whole pixels are read, and never past the end of the input.
    const std::size_t available = std::min(input.size(), inputBytes) / 4;
    const int wholeRows = static_cast<int>(available / width);
    if (wholeRows > 0) encodeWholeRows<Order>(input.data(), out, wholeRows);
    for (int y = wholeRows; y < height; ++y) {
        const int pixels = y == wholeRows ? static_cast<int>(available % width) : 0;
        encodeLine<Order>(pixels > 0 ? input.data() + y * inputRowBytes : nullptr, pixels,
                          out + y * lineBytes);
    }
}

} // namespace

void encode(std::span<const std::uint8_t> rgba, Bytes& into) {
    encodeFrame<RGBA>(rgba, into);
}

void encodeBGRA(std::span<const std::uint8_t> bgra, Bytes& into) {
    encodeFrame<BGRA>(bgra, into);
}

} // namespace korvel::PushDisplayFrame
