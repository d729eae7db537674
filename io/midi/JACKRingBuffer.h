#pragma once
// A lock-free byte ring for one writer thread and one reader thread: how MIDI crosses between
// JACK's real-time process callback and korvel's other threads. Neither side allocates, locks
// or waits; a write that does not fit is refused whole, so a reader never sees half a record.
//
// Records, as the JACK service writes them: a header (the port's slot and the length) and then
// that many bytes.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace korvel {

class JACKRingBuffer {
public:
    /// Room for at least `capacity` bytes (rounded up to a power of two). The memory is touched
    /// here, so that the real-time side never takes a page fault on it.
    explicit JACKRingBuffer(std::size_t capacity)
        : size_(std::bit_ceil(std::max<std::size_t>(capacity, 16))), data_(new std::uint8_t[size_]) {
        std::memset(data_.get(), 0, size_);
    }

    std::size_t capacity() const { return size_; }

    // --- The writer's side.
    /// Bytes that can be written now.
    std::size_t writeSpace() const {
        return size_ - (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
    }
    /// Appends `first` then `second`, both or nothing; false when they do not fit.
    bool write(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second = {}) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (first.size() + second.size() > size_ - (head - tail_.load(std::memory_order_acquire)))
            return false;
        copyIn(head, first);
        copyIn(head + first.size(), second);
        head_.store(head + first.size() + second.size(), std::memory_order_release);
        return true;
    }

    // --- The reader's side.
    /// Bytes waiting.
    std::size_t readSpace() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed);
    }
    /// Copies up to `size` waiting bytes into `into` without taking them; returns how many.
    std::size_t peek(std::uint8_t* into, std::size_t size) const {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t n = std::min(size, head_.load(std::memory_order_acquire) - tail);
        copyOut(tail, into, n);
        return n;
    }
    /// Takes up to `size` waiting bytes into `into`; returns how many.
    std::size_t read(std::uint8_t* into, std::size_t size) {
        const std::size_t n = peek(into, size);
        tail_.store(tail_.load(std::memory_order_relaxed) + n, std::memory_order_release);
        return n;
    }
    /// Drops up to `size` waiting bytes.
    void skip(std::size_t size) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        tail_.store(tail + std::min(size, head_.load(std::memory_order_acquire) - tail),
                    std::memory_order_release);
    }

    /// Empties the ring. Only while neither side is using it.
    void reset() {
        head_.store(0);
        tail_.store(0);
    }

private:
    void copyIn(std::size_t at, std::span<const std::uint8_t> bytes) {
        const std::size_t offset = at & (size_ - 1);
        const std::size_t first = std::min(bytes.size(), size_ - offset);
        if (first > 0) std::memcpy(data_.get() + offset, bytes.data(), first);
        if (bytes.size() > first) std::memcpy(data_.get(), bytes.data() + first, bytes.size() - first);
    }
    void copyOut(std::size_t at, std::uint8_t* into, std::size_t size) const {
        const std::size_t offset = at & (size_ - 1);
        const std::size_t first = std::min(size, size_ - offset);
        if (first > 0) std::memcpy(into, data_.get() + offset, first);
        if (size > first) std::memcpy(into + first, data_.get(), size - first);
    }

    const std::size_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
    // Running totals of bytes written and read; the difference is what waits. Each is written by
    // one side only, and on separate cache lines so that the two sides do not contend.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

/// The header in front of each record's bytes.
struct JACKRecordHeader {
    std::uint16_t slot = 0;
    std::uint16_t reserved = 0;
    std::uint32_t size = 0;
};
static_assert(sizeof(JACKRecordHeader) == 8);

} // namespace korvel
