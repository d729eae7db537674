#include "core/push/PushDisplayFrame.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace F = PushDisplayFrame;

// The frame written out byte by byte the plainest way, to hold the fast encoder against.
Bytes reference(const Bytes& rgba) {
    Bytes frame(F::frameBytes);
    for (std::size_t y = 0; y < F::height; ++y) {
        for (std::size_t at = 0; at < F::lineBytes; ++at) {
            std::uint8_t byte = 0;
            if (at < 2 * F::width) {
                const std::size_t x = at / 2, in = y * F::inputRowBytes + x * 4;
                const std::uint16_t p = F::pixel(rgba[in], rgba[in + 1], rgba[in + 2]);
                byte = static_cast<std::uint8_t>(at % 2 == 0 ? p : p >> 8);
            }
            frame[y * F::lineBytes + at] = byte ^ F::mask[at % 4];
        }
    }
    return frame;
}

Bytes noise(unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(F::inputBytes);
    for (auto& byte : b)
        byte = static_cast<std::uint8_t>(random());
    return b;
}

Bytes swapRedBlue(Bytes b) {
    for (std::size_t i = 0; i < b.size(); i += 4)
        std::swap(b[i], b[i + 2]);
    return b;
}

TEST(PushDisplayFrame, Header) {
    const std::array<std::uint8_t, 16> expected = {0xFF, 0xCC, 0xAA, 0x88, 0, 0, 0, 0,
                                                   0,    0,    0,    0,    0, 0, 0, 0};
    EXPECT_EQ(F::header, expected);
}

TEST(PushDisplayFrame, PixelPacksTopBitsOfEachChannel) {
    struct Case {
        std::uint8_t r, g, b;
        std::uint16_t pixel;
    };
    const Case cases[] = {
        {0xFF, 0x00, 0x00, 0x001F}, {0x00, 0xFF, 0x00, 0x07E0}, {0x00, 0x00, 0xFF, 0xF800},
        {0xFF, 0xFF, 0xFF, 0xFFFF}, {0x07, 0x03, 0x07, 0x0000}, // bits below the kept ones vanish
        {0x08, 0x04, 0x08, 0x0821}, {0x80, 0x80, 0x80, 0x8410},
    };
    for (const Case& c : cases)
        EXPECT_EQ(F::pixel(c.r, c.g, c.b), c.pixel) << int(c.r) << " " << int(c.g);
}

TEST(PushDisplayFrame, BlackWithAnyAlphaIsTheMaskEverywhere) {
    Bytes picture(F::inputBytes, 0);
    for (std::size_t i = 3; i < picture.size(); i += 4)
        picture[i] = static_cast<std::uint8_t>(i);
    Bytes frame;
    F::encode(picture, frame);
    ASSERT_EQ(frame.size(), F::frameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(frame[i], F::mask[i % 4]) << i;
}

TEST(PushDisplayFrame, PixelsLandAtTheirLineOffsets) {
    struct Case {
        int x, y;
        std::uint8_t r, g, b;
        std::uint8_t low, high; // on the wire, after the mask
    };
    const Case cases[] = {
        {0, 0, 0xFF, 0xFF, 0xFF, 0x18, 0x0C},     {1, 0, 0xFF, 0xFF, 0xFF, 0x18, 0x00},
        {959, 0, 0xFF, 0x00, 0x00, 0xF8, 0xFF},   {0, 159, 0x00, 0x00, 0xFF, 0xE7, 0x0B},
        {958, 159, 0x00, 0xFF, 0x00, 0x07, 0xF4}, {17, 80, 0xFF, 0xFF, 0xFF, 0x18, 0x00},
    };
    for (const Case& c : cases) {
        Bytes picture(F::inputBytes, 0);
        const std::size_t in = c.y * F::inputRowBytes + c.x * 4;
        picture[in] = c.r, picture[in + 1] = c.g, picture[in + 2] = c.b;
        Bytes frame;
        F::encode(picture, frame);
        const std::size_t at = c.y * F::lineBytes + 2 * c.x;
        EXPECT_EQ(frame[at], c.low) << c.x << "," << c.y;
        EXPECT_EQ(frame[at + 1], c.high) << c.x << "," << c.y;
        // Nothing else moved: everything else is still black.
        frame[at] ^= c.low ^ F::mask[at % 4];
        frame[at + 1] ^= c.high ^ F::mask[(at + 1) % 4];
        EXPECT_EQ(frame, reference(Bytes(F::inputBytes, 0))) << c.x << "," << c.y;
    }
}

TEST(PushDisplayFrame, WholeFrameMatchesTheByteByByteLayout) {
    const Bytes picture = noise(1);
    Bytes frame;
    F::encode(picture, frame);
    EXPECT_EQ(frame, reference(picture));
}

TEST(PushDisplayFrame, BGRAInputGivesTheSameFrame) {
    const Bytes picture = noise(2);
    Bytes rgba, bgra;
    F::encode(picture, rgba);
    F::encodeBGRA(swapRedBlue(picture), bgra);
    EXPECT_EQ(bgra, rgba);
}

TEST(PushDisplayFrame, BufferOfTheRightLengthIsReusedOthersReplaced) {
    const Bytes picture = noise(3);
    const Bytes expected = reference(picture);
    for (std::size_t size :
         {std::size_t{0}, std::size_t{16}, F::frameBytes - 1, F::frameBytes + 1, 2 * F::frameBytes}) {
        Bytes frame(size, 0x5A);
        F::encode(picture, frame);
        EXPECT_EQ(frame, expected) << size;
    }
    Bytes frame(F::frameBytes, 0x5A);
    const std::uint8_t* storage = frame.data();
    F::encode(picture, frame);
    EXPECT_EQ(frame.data(), storage);
    EXPECT_EQ(frame, expected);
}

// The input placed so that its last byte is the last before an inaccessible page: reading one
// byte too far ends the test with a fault instead of passing by luck.
class GuardedInput {
public:
    explicit GuardedInput(const Bytes& bytes) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        dataPages_ = (bytes.size() + page_ - 1) / page_ + 1;
        void* m = mmap(nullptr, (dataPages_ + 1) * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<std::uint8_t*>(m);
        mprotect(base_ + dataPages_ * page_, page_, PROT_NONE);
        data_ = base_ + dataPages_ * page_ - bytes.size();
        std::copy(bytes.begin(), bytes.end(), data_);
        size_ = bytes.size();
    }
    ~GuardedInput() {
        if (base_) munmap(base_, (dataPages_ + 1) * page_);
    }
    GuardedInput(const GuardedInput&) = delete;
    GuardedInput& operator=(const GuardedInput&) = delete;

    bool ok() const { return base_ != nullptr; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t page_ = 0, dataPages_ = 0, size_ = 0;
};

TEST(PushDisplayFrame, ShortInputReadsNoFurtherAndLeavesTheRestBlack) {
    const Bytes full = noise(4);
    const std::size_t row = F::inputRowBytes;
    // Empty, a partial pixel, one pixel, one row, a row and a few pixels and a partial one, all
    // but the last byte.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{3}, std::size_t{4}, row, row + 4 * 5 + 2, F::inputBytes - 1}) {
        GuardedInput input(Bytes(full.begin(), full.begin() + size));
        ASSERT_TRUE(input.ok());
        Bytes expectedPicture(F::inputBytes, 0);
        std::copy(full.begin(), full.begin() + size / 4 * 4, expectedPicture.begin()); // whole pixels only
        Bytes rgba(F::frameBytes, 0x5A), bgra(F::frameBytes, 0x5A); // stale content must not show
        F::encode(input.span(), rgba);
        EXPECT_EQ(rgba, reference(expectedPicture)) << size;
        F::encodeBGRA(input.span(), bgra);
        EXPECT_EQ(bgra, reference(swapRedBlue(expectedPicture))) << size;
    }
}

TEST(PushDisplayFrame, InputBeyondTheFrameIsIgnored) {
    Bytes picture = noise(5);
    const Bytes expected = reference(picture);
    picture.resize(F::inputBytes + 4000, 0xFF);
    Bytes frame;
    F::encode(picture, frame);
    EXPECT_EQ(frame, expected);
}

} // namespace
} // namespace korvel
