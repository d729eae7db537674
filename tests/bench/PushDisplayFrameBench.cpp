// Frame encoding against a plain copy of its input, measured in the same run: the encoder reads
// as many bytes as the copy and writes about half as many, so the copy is the floor to compare with.

#include "core/push/PushDisplayFrame.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

namespace {

using namespace korvel;

// A noisy picture, so that no value pattern flatters either side.
const Bytes& picture() {
    static const Bytes p = [] {
        std::mt19937 random(11);
        Bytes b(PushDisplayFrame::inputBytes);
        for (auto& byte : b)
            byte = static_cast<std::uint8_t>(random());
        return b;
    }();
    return p;
}

void BM_PushDisplayFrameEncode(benchmark::State& state) {
    const Bytes& in = picture();
    Bytes frame(PushDisplayFrame::frameBytes);
    for (auto _ : state) {
        PushDisplayFrame::encode(in, frame);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_PushDisplayFrameEncode);

void BM_PushDisplayFrameEncodeBGRA(benchmark::State& state) {
    const Bytes& in = picture();
    Bytes frame(PushDisplayFrame::frameBytes);
    for (auto _ : state) {
        PushDisplayFrame::encodeBGRA(in, frame);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_PushDisplayFrameEncodeBGRA);

void BM_MemcpyPicture(benchmark::State& state) {
    const Bytes& in = picture();
    Bytes copy(in.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), in.data(), in.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_MemcpyPicture);

} // namespace
