#pragma once
// Reading and replacing the settings file.

#include "core/settings/Settings.h"

#include <cstddef>
#include <filesystem>
#include <optional>

namespace korvel::SettingsFile {

/// A settings file is a few hundred bytes; anything this large is not one and is not read.
inline constexpr std::size_t maxBytes = 1 << 20;

/// The settings in the file at `path`, or absent when it is missing, not a regular file,
/// unreadable, larger than `maxBytes` or not a readable settings file.
std::optional<Settings> read(const std::filesystem::path& path);

/// Replaces the file at `path` with `settings`, atomically: a temporary file in the same
/// folder is written, flushed to disk and renamed over it, so a crash leaves either the old
/// file or the new one, never part of one. False on any failure, with the old file untouched
/// and no temporary file left behind.
bool write(const std::filesystem::path& path, const Settings& settings);

} // namespace korvel::SettingsFile
