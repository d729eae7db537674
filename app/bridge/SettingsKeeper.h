#pragma once
// The settings keeper: owns the settings file's path, what the file holds, whether a persisted
// value has changed since, and how the saves went; it reads and writes the file and logs, and
// touches nothing else. The values belong to the units that use them: the Bridge applies what
// is read, gathers what is saved and posts the save.

#include "core/settings/Settings.h"
#include "core/time/Clock.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace korvel {

class SettingsKeeper {
public:
    /// One write this long after the last request.
    static constexpr Duration saveDelay = std::chrono::seconds(1);

    /// A keeper of the file at `path`; without a path nothing is read or written.
    explicit SettingsKeeper(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}

    /// The file's settings; the defaults when there is none or it cannot be read, which is
    /// logged and the file moved aside, or, when it cannot be moved, every save held.
    Settings read();
    /// The values in force after those `read` gave were applied: what the file now stands for
    /// (values a clamp changed are written back only with a change). Loading is no change.
    void loaded(const Settings& applied);

    /// A persisted value has changed.
    void markChanged() { changed_ = true; }
    /// Whether a persisted value has changed since the last call; the tempo is given as it
    /// is now, and only a change of its whole BPM counts, so that a clock's drift is none.
    bool takeChange(double tempo);

    /// Whether a save would write: there is a path and saves are not held.
    bool canSave() const { return path_ && !savesHeld_; }
    /// Writes `settings` when a save can; a failure is logged once, until a save works again.
    void save(const Settings& settings);
    /// Whether `settings` differ from what the file holds; false before loading.
    bool differsFromFile(const Settings& settings) const { return stored_ && settings != *stored_; }

    /// The file's network MIDI sessions, which nothing here edits: kept so that a save keeps them.
    const std::optional<NetworkMIDISettings>& networkMIDI() const { return networkMIDI_; }

private:
    /// The file's settings; absent when there is none or it cannot be read.
    std::optional<Settings> readFile();

    std::optional<std::filesystem::path> path_;
    /// What the file holds, as far as this process knows; absent until loaded.
    std::optional<Settings> stored_;
    bool changed_ = false;
    /// The whole BPM last looked at; absent until the first look or load.
    std::optional<long long> wholeTempo_;
    /// The last save failed (and was logged).
    bool saveFailing_ = false;
    /// An unreadable file that could not be moved aside: it is not written over.
    bool savesHeld_ = false;
    // The entry point reads them from the file itself when it starts the network sessions.
    std::optional<NetworkMIDISettings> networkMIDI_;
};

} // namespace korvel
