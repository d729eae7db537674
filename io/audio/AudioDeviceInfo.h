#pragma once
// The sound cards ALSA lists and the sample rate their streams run at, read from procfs, so that
// no audio library is opened and no device is claimed just to learn a rate.

#include <filesystem>
#include <optional>
#include <string_view>

namespace korvel {

class AudioDeviceInfo {
public:
    static constexpr std::string_view defaultRoot = "/proc/asound";

    /// Reads the cards under `root`; tests point it at a folder of their own.
    explicit AudioDeviceInfo(std::filesystem::path root = std::filesystem::path(defaultRoot));

    /// The number of the first card whose name contains `text`, absent when none does or the card
    /// list cannot be read.
    std::optional<int> card(std::string_view named) const;
    /// The rate in hertz at which that card's audio runs now; absent when the card is missing,
    /// nothing plays or records on it, or its files cannot be read.
    std::optional<double> sampleRate(std::string_view deviceNamed) const;

private:
    std::optional<double> configuredRate(const std::filesystem::path& cardFolder) const;
    std::optional<double> measuredRate(const std::filesystem::path& cardFolder) const;

    std::filesystem::path root_;
};

} // namespace korvel
