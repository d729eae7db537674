#pragma once
// Where the settings file lives: ${XDG_CONFIG_HOME:-~/.config}/korvel/config.json.

#include <filesystem>
#include <optional>
#include <string>

namespace korvel::SettingsLocation {

/// What the location depends on, taken from the process or supplied by a test.
struct Environment {
    std::optional<std::string> xdgConfigHome; ///< XDG_CONFIG_HOME
    std::optional<std::string> home; ///< HOME, or the account's home folder when HOME is unset or relative

    /// The running process's values.
    static Environment current();
};

/// The settings file's path; its folder is created, with its parents, on every call and a
/// failure to create it is ignored. Absent only when there is no usable home folder at all.
std::optional<std::filesystem::path> url(const Environment& environment);
/// The same for the running process.
std::optional<std::filesystem::path> url();

} // namespace korvel::SettingsLocation
