#include "app/bridge/SettingsKeeper.h"

#include "app/log/Log.h"
#include "app/shell/SettingsFile.h"

#include <variant>

#include <fmt/format.h>

namespace korvel {

namespace {

// The name the log gives a kept copy: short when it sits beside the settings file.
std::string keptName(const std::filesystem::path& kept, const std::filesystem::path& settings) {
    return kept.parent_path() == settings.parent_path() ? kept.filename().string() : kept.string();
}

} // namespace

Settings SettingsKeeper::read() {
    savesHeld_ = false;
    Settings s = readFile().value_or(Settings{});
    networkMIDI_ = s.networkMIDI;
    return s;
}

std::optional<Settings> SettingsKeeper::readFile() {
    if (!path_) return std::nullopt;
    const std::filesystem::path& path = *path_;
    SettingsFile::Reading reading = SettingsFile::load(path);
    if (reading.problem.empty()) return std::move(reading.settings);

    // The user's file is never written over: it goes aside first, or nothing is saved at all.
    const auto kept = SettingsFile::keepAside(SettingsFile::target(path));
    if (const auto* name = std::get_if<std::filesystem::path>(&kept)) {
        Log::warn(fmt::format("settings file {}: {}; starting with the defaults, the file is kept as {}",
                              path.string(), reading.problem, keptName(*name, path)));
    } else {
        savesHeld_ = true;
        Log::warn(fmt::format("settings file {}: {}; starting with the defaults, and changes are not saved: the "
                              "file cannot be moved aside ({})",
                              path.string(), reading.problem, std::get<std::string>(kept)));
    }
    return std::nullopt;
}

void SettingsKeeper::loaded(const Settings& applied) {
    stored_ = applied;
    changed_ = false;
    wholeTempo_ = static_cast<long long>(applied.tempo);
}

bool SettingsKeeper::takeChange(double tempo) {
    const auto whole = static_cast<long long>(tempo);
    const bool tempoChanged = wholeTempo_ && whole != *wholeTempo_;
    wholeTempo_ = whole;
    const bool changed = changed_ || tempoChanged;
    changed_ = false;
    return changed;
}

void SettingsKeeper::save(const Settings& settings) {
    if (!canSave()) return;
    // A failed save is said once; the next change tries again, and a success after it
    // lets the next failure be said too.
    if (const auto written = SettingsFile::write(*path_, settings); !written) {
        if (!saveFailing_)
            Log::warn(fmt::format("settings file {}: cannot save the settings: {}; trying again at the next change",
                                  path_->string(), written.problem));
        saveFailing_ = true;
        return;
    }
    saveFailing_ = false;
    stored_ = settings;
}

} // namespace korvel
