// Card list: /proc/asound/cards, two lines per card:
//    1 [Push3          ]: USB-Audio - Ableton Push 3
//                         Ableton AG Ableton Push 3 at usb-0000:00:14.0-2, high speed
// An open stream's parameters: cardN/pcmMp/subK/hw_params ("rate: 48000 (48000/1)", or "closed").
// USB cards also describe their endpoints in cardN/streamM ("Status: Running", "Momentary freq = …").
#include "io/audio/AudioDeviceInfo.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace korvel {

namespace fs = std::filesystem;

namespace {

// procfs files of interest are a few kilobytes; anything longer is not one of them.
constexpr std::size_t maxFileBytes = 64 * 1024;

// A measured rate wanders around the nominal one with the device's clock; within this share of a
// usual rate it is that rate.
constexpr double snapTolerance = 0.01;
constexpr std::array<double, 12> usualRates = {8000,  11025, 16000, 22050, 32000,  44100,
                                               48000, 64000, 88200, 96000, 176400, 192000};

std::optional<std::string> readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(maxFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

/// The unsigned number at the start of `s` (after blanks); `s` then starts after it.
std::optional<long long> leadingNumber(std::string_view& s) {
    s = trimmed(s);
    long long value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || value < 0) return std::nullopt;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    return value;
}

std::optional<double> plausibleRate(double rate) {
    if (!std::isfinite(rate) || rate <= 0 || rate > 10'000'000) return std::nullopt;
    return rate;
}

/// "rate: 48000 (48000/1)": the exact fraction when it is there, else the whole number.
std::optional<double> rateInHWParams(std::string_view text) {
    for (std::string_view line : lines(text)) {
        line = trimmed(line);
        if (!startsWith(line, "rate:")) continue;
        line.remove_prefix(5);
        const auto whole = leadingNumber(line);
        if (!whole) return std::nullopt;
        line = trimmed(line);
        if (startsWith(line, "(")) {
            line.remove_prefix(1);
            const auto num = leadingNumber(line);
            if (num && startsWith(line, "/")) {
                line.remove_prefix(1);
                const auto den = leadingNumber(line);
                if (den && *den > 0)
                    return plausibleRate(static_cast<double>(*num) / static_cast<double>(*den));
            }
        }
        return plausibleRate(static_cast<double>(*whole));
    }
    return std::nullopt;
}

/// The first "Momentary freq = N Hz" of a section whose status is running.
std::optional<double> rateInStream(std::string_view text) {
    bool running = false;
    for (std::string_view line : lines(text)) {
        line = trimmed(line);
        if (line == "Playback:" || line == "Capture:") running = false;
        if (startsWith(line, "Status:")) running = trimmed(line.substr(7)) == "Running";
        if (!running || !startsWith(line, "Momentary freq")) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view rest = line.substr(equals + 1);
        if (const auto hz = leadingNumber(rest)) return plausibleRate(static_cast<double>(*hz));
    }
    return std::nullopt;
}

double snapped(double rate) {
    for (double usual : usualRates)
        if (std::abs(rate - usual) <= usual * snapTolerance) return usual;
    return rate;
}

/// The names of the entries of `folder` that start with `prefix`, sorted; empty on any error.
std::vector<std::string> entriesStartingWith(const fs::path& folder, std::string_view prefix) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (startsWith(name, prefix)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

AudioDeviceInfo::AudioDeviceInfo(fs::path root) : root_(std::move(root)) {}

std::optional<int> AudioDeviceInfo::card(std::string_view named) const {
    const auto text = readText(root_ / "cards");
    if (!text) return std::nullopt;
    const auto all = lines(*text);
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string_view line = all[i];
        const auto number = leadingNumber(line);
        line = trimmed(line);
        if (!number || *number > 9999 || !startsWith(line, "[")) continue;
        const auto colon = line.find("]:");
        if (colon == std::string_view::npos) continue;
        // "driver - short name", then the long name on the next line.
        std::string_view shortName = line.substr(colon + 2);
        if (const auto dash = shortName.find(" - "); dash != std::string_view::npos)
            shortName.remove_prefix(dash + 3);
        const std::string_view longName = i + 1 < all.size() ? all[i + 1] : std::string_view{};
        if (shortName.find(named) != std::string_view::npos || longName.find(named) != std::string_view::npos)
            return static_cast<int>(*number);
    }
    return std::nullopt;
}

std::optional<double> AudioDeviceInfo::sampleRate(std::string_view deviceNamed) const {
    const auto number = card(deviceNamed);
    if (!number) return std::nullopt;
    const fs::path folder = root_ / ("card" + std::to_string(*number));
    if (auto rate = configuredRate(folder)) return rate;
    return measuredRate(folder);
}

std::optional<double> AudioDeviceInfo::configuredRate(const fs::path& cardFolder) const {
    std::vector<std::string> pcms = entriesStartingWith(cardFolder, "pcm");
    // Playback before capture: that is the stream the user listens to.
    std::stable_partition(pcms.begin(), pcms.end(), [](const std::string& n) { return n.back() == 'p'; });
    for (const std::string& pcm : pcms) {
        for (const std::string& sub : entriesStartingWith(cardFolder / pcm, "sub")) {
            const auto text = readText(cardFolder / pcm / sub / "hw_params");
            if (!text) continue;
            if (auto rate = rateInHWParams(*text)) return rate;
        }
    }
    return std::nullopt;
}

std::optional<double> AudioDeviceInfo::measuredRate(const fs::path& cardFolder) const {
    for (const std::string& stream : entriesStartingWith(cardFolder, "stream")) {
        const auto text = readText(cardFolder / stream);
        if (!text) continue;
        if (auto rate = rateInStream(*text)) return snapped(*rate);
    }
    return std::nullopt;
}

} // namespace korvel
