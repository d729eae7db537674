#include "tools/push-display-emulator/DisplayFrameChecker.h"

#include "core/push/PushDisplayFrame.h"

#include <algorithm>

namespace korvel {

namespace {

// The smallest packet size, full speed's; high speed's 512 is a multiple of it.
constexpr std::size_t packetBytes = 64;

bool endsInHeader(std::span<const std::uint8_t> read) {
    const auto& header = PushDisplayFrame::header;
    return read.size() % packetBytes == header.size() &&
           std::equal(header.begin(), header.end(), read.end() - static_cast<std::ptrdiff_t>(header.size()));
}

} // namespace

std::uint64_t fnv1a(std::span<const std::uint8_t> data, std::uint64_t hash) {
    for (const std::uint8_t byte : data)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

void DisplayFrameChecker::feed(std::span<const std::uint8_t> read) {
    bytes_ += read.size();
    if (!endsInHeader(read)) {
        take(read);
        return;
    }
    take(read.first(read.size() - PushDisplayFrame::header.size()));
    if (inFrame_) ++bad_; // cut short: a whole frame would have been counted already
    inFrame_ = true;
    stray_ = false;
    received_ = 0;
    hash_ = fnvOffset;
    uniform_ = true;
}

void DisplayFrameChecker::noteColours(std::span<const std::uint8_t> data) {
    constexpr std::size_t pixelBytes = PushDisplayFrame::width * 2; // the rest of a line is filler
    for (std::size_t i = 0; i < data.size() && uniform_; ++i) {
        const std::size_t at = received_ + i;
        const std::size_t inLine = at % PushDisplayFrame::lineBytes;
        if (inLine >= pixelBytes) continue;
        const auto byte = static_cast<std::uint8_t>(data[i] ^ PushDisplayFrame::mask[at % 4]);
        if (at < 2)
            firstPixel_[at] = byte;
        else
            uniform_ = byte == firstPixel_[inLine % 2];
    }
}

void DisplayFrameChecker::take(std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    if (!inFrame_) {
        if (!stray_) ++bad_;
        stray_ = true;
        return;
    }
    if (received_ + data.size() > PushDisplayFrame::frameBytes) {
        ++bad_;
        inFrame_ = false;
        stray_ = true;
        return;
    }
    hash_ = fnv1a(data, hash_);
    noteColours(data);
    received_ += data.size();
    if (received_ == PushDisplayFrame::frameBytes) {
        ++good_;
        lastGoodHash_ = hash_;
        lastGoodUniform_ = uniform_;
        inFrame_ = false;
    }
}

} // namespace korvel
