// The ring between the process callback and the other threads: records whole or not at all,
// across the wrap, and a writer and a reader on two threads that never lose or reorder a byte.

#include "io/midi/JACKRingBuffer.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace korvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(JACKRingBufferTest, WritesWholeOrNotAtAllAcrossTheWrap) {
    JACKRingBuffer ring(16);
    ASSERT_EQ(ring.capacity(), 16u);
    const Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(ring.write(ten));
    EXPECT_FALSE(ring.write(ten)) << "6 bytes left: refused whole";
    EXPECT_EQ(ring.readSpace(), 10u);
    Bytes out(10);
    ASSERT_EQ(ring.read(out.data(), 8), 8u);
    // Now 14 bytes are free, 8 of them at the start: a write that wraps.
    ASSERT_TRUE(ring.write(Bytes{20, 21, 22}, ten));
    EXPECT_EQ(ring.writeSpace(), 1u);
    Bytes peeked(3);
    EXPECT_EQ(ring.peek(peeked.data(), 3), 3u);
    EXPECT_EQ(peeked, (Bytes{9, 10, 20}));
    ring.skip(2);
    Bytes rest(20);
    EXPECT_EQ(ring.read(rest.data(), rest.size()), 13u);
    rest.resize(13);
    EXPECT_EQ(rest, (Bytes{20, 21, 22, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(ring.readSpace(), 0u);
    EXPECT_EQ(ring.read(rest.data(), 1), 0u);
}

TEST(JACKRingBufferTest, ATooBigRecordNeverFitsAndCapacityRoundsUp) {
    JACKRingBuffer ring(100);
    EXPECT_EQ(ring.capacity(), 128u);
    EXPECT_FALSE(ring.write(Bytes(129, 0)));
    EXPECT_TRUE(ring.write(Bytes(128, 0)));
}

TEST(JACKRingBufferTest, OneWriterAndOneReaderOnTwoThreadsKeepEveryRecordInOrder) {
    JACKRingBuffer ring(256); // small, so that both sides wait on each other often
    constexpr std::uint32_t records = 200000;
    std::thread writer([&] {
        for (std::uint32_t i = 0; i < records; ++i) {
            // Records of 1 to 40 bytes, each byte telling its record.
            const JACKRecordHeader header{static_cast<std::uint16_t>(i & 0xFFFF), 0, 1 + i % 40};
            const Bytes body(header.size, static_cast<std::uint8_t>(i));
            while (
                !ring.write(std::span(reinterpret_cast<const std::uint8_t*>(&header), sizeof header), body))
                std::this_thread::yield();
        }
    });
    std::uint32_t wrong = 0;
    Bytes body(64);
    for (std::uint32_t i = 0; i < records; ++i) {
        JACKRecordHeader header;
        while (ring.readSpace() < sizeof header)
            std::this_thread::yield();
        ring.read(reinterpret_cast<std::uint8_t*>(&header), sizeof header);
        if (header.slot != (i & 0xFFFF) || header.size != 1 + i % 40) ++wrong;
        ASSERT_GE(ring.readSpace(), header.size) << "a record's bytes come with its header";
        ring.read(body.data(), header.size);
        for (std::uint32_t b = 0; b < header.size; ++b)
            if (body[b] != static_cast<std::uint8_t>(i)) ++wrong;
    }
    writer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ring.readSpace(), 0u);
}

} // namespace
} // namespace korvel
