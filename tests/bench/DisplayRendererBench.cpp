// The display thread's two cases: a mix page whose meters moved, drawn and encoded in full; and
// an unchanged page, which costs one model comparison. Run with --benchmark_repetitions to get
// the median.

#include "io/render/DisplayRenderer.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

using korvel::RGB;
using korvel::ScreenModel;

// Eight named strips with badges, volume and meter bars and values, the header and both rows
// of labels: the busiest page the bridge shows. `phase` moves the meters, as playback does.
ScreenModel mixPage(int phase) {
    static const std::array<const char*, 8> names{"Kick", "Snare", "Bass", "Rhodes", "Strings", "Vocals", "Pad", "FX"};
    static const std::array<RGB, 8> colors{RGB{255, 77, 77},  RGB{255, 138, 61}, RGB{90, 170, 255}, RGB{61, 220, 132},
                                           RGB{167, 139, 250}, RGB{255, 200, 61}, RGB{45, 212, 191}, RGB{154, 158, 166}};
    ScreenModel m;
    m.mode = "MIX";
    m.accent = korvel::ScreenAccent::mix;
    m.header = "Volume";
    m.headerRight = "Bar 12 · 3";
    m.status = {ScreenModel::StatusItem("Logic", ScreenModel::StatusState::ok),
                ScreenModel::StatusItem("Clock", ScreenModel::StatusState::warn)};
    for (const char* label : {"Volume", "Pan", "Sends", "Track", "Inserts", "Sends 5–8", "Master", "Rec"})
        m.topLabels.emplace_back(label, korvel::ScreenAccent::mix, m.topLabels.empty());
    for (std::size_t i = 0; i < 8; ++i) {
        m.bottomLabels.emplace_back(names[i], colors[i], i == 2);
        ScreenModel::Column c;
        c.title = names[i];
        c.subtitle = i % 2 ? "Bus 2" : "";
        c.value = "-" + std::to_string(i) + ".5 dB";
        c.color = colors[i];
        c.highlighted = i == 2;
        c.bar = ScreenModel::Column::Bar::dualLevel(0.6 + 0.04 * static_cast<double>(i),
                                                     0.3 + 0.07 * static_cast<double>((i + phase) % 8));
        c.badges = {ScreenModel::Badge("M", korvel::ScreenAccent::mute)};
        if (i == 2) c.badges.emplace_back("REC", korvel::ScreenAccent::rec);
        m.columns.push_back(c);
    }
    return m;
}

void drawAndEncodeMixPage(benchmark::State& state) {
    auto renderer = korvel::DisplayRenderer::make();
    const std::array<ScreenModel, 2> pages{mixPage(0), mixPage(1)};
    renderer->render(pages[1]); // fonts made and cached, as after the first frame
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(renderer->render(pages[i++ % 2]).data());
}
BENCHMARK(drawAndEncodeMixPage)->Unit(benchmark::kMillisecond);

// The same page with every text changed since the last frame (a bank switch): no line laid out
// before can be reused.
void drawAndEncodeNewMixPage(benchmark::State& state) {
    auto renderer = korvel::DisplayRenderer::make();
    std::vector<ScreenModel> pages;
    for (int p = 0; p < 16; ++p) {
        ScreenModel m = mixPage(p);
        for (auto& c : m.columns) {
            c.title += " " + std::to_string(p);
            c.value = std::to_string(p) + c.value;
        }
        for (auto& l : m.bottomLabels) l.text += std::to_string(p);
        m.header += std::to_string(p);
        pages.push_back(m);
    }
    renderer->render(pages.back());
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(renderer->render(pages[i++ % pages.size()]).data());
}
BENCHMARK(drawAndEncodeNewMixPage)->Unit(benchmark::kMillisecond);

void unchangedMixPage(benchmark::State& state) {
    auto renderer = korvel::DisplayRenderer::make();
    const ScreenModel page = mixPage(0);
    renderer->render(page);
    const ScreenModel again = mixPage(0); // equal, not the same object
    for (auto _ : state) benchmark::DoNotOptimize(renderer->render(again).data());
}
BENCHMARK(unchangedMixPage)->Unit(benchmark::kMicrosecond);

} // namespace
