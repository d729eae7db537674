#include "app/shell/SettingsLocation.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace korvel::SettingsLocation {

namespace {

// Relative values are ignored as the XDG base-directory rules require: the service runs from
// "/" and a relative path would put the file somewhere unexpected.
std::optional<std::filesystem::path> absolute(const std::optional<std::string>& value) {
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> accountHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        !*found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

} // namespace

Environment Environment::current() {
    Environment environment;
    environment.xdgConfigHome = variable("XDG_CONFIG_HOME");
    environment.home = variable("HOME");
    if (!absolute(environment.home)) environment.home = accountHome();
    return environment;
}

std::optional<std::filesystem::path> url(const Environment& environment) {
    std::filesystem::path configHome;
    if (auto xdg = absolute(environment.xdgConfigHome)) {
        configHome = *xdg;
    } else if (auto home = absolute(environment.home)) {
        configHome = *home / ".config";
    } else {
        return std::nullopt;
    }
    const std::filesystem::path folder = configHome / "korvel";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / "config.json";
}

std::optional<std::filesystem::path> url() {
    return url(Environment::current());
}

} // namespace korvel::SettingsLocation
