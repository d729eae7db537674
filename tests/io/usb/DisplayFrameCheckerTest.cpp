// The VM tests' display emulator judges frames with this checker; here it is held against what
// the real transport writes, piece by piece, and against the ways a frame can go wrong.
#include "tools/push-display-emulator/DisplayFrameChecker.h"

#include "core/push/PushDisplayFrame.h"
#include "io/usb/PushUSBDisplay.h"
#include "tests/io/usb/FakeLibUSB.h"

#include <algorithm>
#include <span>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace korvel {
namespace {

using Read = std::vector<std::uint8_t>;
constexpr std::size_t piece = 16384;

Read header() {
    return Read(PushDisplayFrame::header.begin(), PushDisplayFrame::header.end());
}
Read data(std::size_t size, std::uint8_t fill = 0x5A) {
    return Read(size, fill);
}
// The first `size` bytes of a piece, and the header after them in the same read.
Read partThenHeader(std::size_t size) {
    Read r = data(size + PushDisplayFrame::header.size());
    std::copy(PushDisplayFrame::header.begin(), PushDisplayFrame::header.end(),
              r.begin() + static_cast<std::ptrdiff_t>(size));
    return r;
}
std::vector<Read> one(Read r) {
    return std::vector<Read>{std::move(r)};
}
std::vector<Read> pieces(std::size_t n) {
    return std::vector<Read>(n, data(piece));
}
// A frame as the transport writes it, each write arriving as one read.
std::vector<Read> frame(std::size_t n = 20) {
    std::vector<Read> reads = pieces(n);
    reads.insert(reads.begin(), header());
    return reads;
}
std::vector<Read> operator+(std::vector<Read> a, const std::vector<Read>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DisplayFrameCheckerTest, CountsWholeAndBrokenFrames) {
    Read wrongHeader = header();
    wrongHeader[3] = 0x89;
    struct Case {
        const char* name;
        std::vector<Read> reads;
        std::uint64_t good;
        std::uint64_t bad;
    } cases[] = {
        {"whole frames", frame() + frame() + frame(), 3, 0},
        {"cut short by a failed write, then a whole frame", frame(7) + frame(), 1, 1},
        // The host gave up during a piece of which half had arrived: the rest of that read is
        // the next frame's header.
        {"half a piece and the header in one read", frame(7) + one(partThenHeader(piece / 2)) + pieces(20), 1,
         1},
        {"wrong header, its frame ignored, then a whole frame", one(wrongHeader) + pieces(20) + frame(), 1,
         1},
        {"data without a header", pieces(2) + frame(), 1, 1},
        {"a frame followed by data of its own", frame() + pieces(1) + frame(), 2, 1},
        {"a piece too long", frame(19) + one(data(piece + 64)) + frame(), 1, 1},
        {"a frame cut short at the end", frame() + frame(3), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayFrameChecker checker;
        std::uint64_t bytes = 0;
        for (const Read& r : c.reads) {
            checker.feed(r);
            bytes += r.size();
        }
        EXPECT_EQ(checker.goodFrames(), c.good);
        EXPECT_EQ(checker.badFrames(), c.bad);
        EXPECT_EQ(checker.bytes(), bytes);
    }
}

TEST(DisplayFrameCheckerTest, AcceptsWhatTheTransportWritesAndHashesTheLastFrame) {
    test::FakeLibUSB usb;
    usb.devices = {test::push3()};
    // The second frame's picture times out having taken only its first 16384 bytes.
    constexpr std::size_t cutWrite = 2 + 1;
    constexpr std::size_t arrived = 16384;
    usb.onBulk = [](std::size_t index, int, int& transferred) {
        if (index != cutWrite) return 0;
        transferred = static_cast<int>(arrived);
        return static_cast<int>(LIBUSB_ERROR_TIMEOUT);
    };
    PushUSBDisplay display(usb);
    Bytes frame(PushDisplayFrame::frameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i % 251);

    ASSERT_TRUE(display.open());
    EXPECT_TRUE(display.send(frame));
    EXPECT_FALSE(display.send(frame));
    ASSERT_TRUE(display.open());
    EXPECT_TRUE(display.send(frame));

    DisplayFrameChecker checker;
    for (std::size_t i = 0; i < usb.writes.size(); ++i) {
        const Bytes& data = usb.writes[i].data;
        checker.feed(i == cutWrite ? std::span(data).first(arrived) : std::span<const std::uint8_t>(data));
    }
    EXPECT_EQ(checker.goodFrames(), 2u);
    EXPECT_EQ(checker.badFrames(), 1u);
    EXPECT_EQ(checker.lastGoodHash(), fnv1a(frame));
}

TEST(DisplayFrameCheckerTest, TellsABlankPageFromADrawnOne) {
    const auto rgba = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        Bytes picture(PushDisplayFrame::inputBytes);
        for (std::size_t i = 0; i < picture.size(); i += 4) {
            picture[i] = r;
            picture[i + 1] = g;
            picture[i + 2] = b;
        }
        return picture;
    };
    Bytes dot = rgba(18, 18, 20);
    dot[(80 * PushDisplayFrame::width + 959) * 4] = 200; // the last pixel of a middle line
    Bytes lastLine = rgba(18, 18, 20);
    lastLine[PushDisplayFrame::inputBytes - 4 * 3] = 255; // near the end of the frame
    struct Case {
        const char* name;
        Bytes picture;
        bool uniform;
    } cases[] = {
        {"all black", rgba(0, 0, 0), true},
        {"one dark grey", rgba(18, 18, 20), true},
        {"one pixel lit", dot, false},
        {"a pixel of the last line lit", lastLine, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes frame;
        PushDisplayFrame::encode(c.picture, frame);
        DisplayFrameChecker checker;
        EXPECT_EQ(checker.lastGoodUniform(), std::nullopt);
        // The transport's pieces.
        checker.feed(header());
        for (std::size_t at = 0; at < frame.size(); at += 16384)
            checker.feed(Read(frame.begin() + static_cast<std::ptrdiff_t>(at),
                              frame.begin() + static_cast<std::ptrdiff_t>(std::min(at + 16384, frame.size()))));
        EXPECT_EQ(checker.goodFrames(), 1u);
        EXPECT_EQ(checker.lastGoodUniform(), c.uniform);
    }
}

} // namespace
} // namespace korvel
