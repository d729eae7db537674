#include "app/tray/DesktopLaunch.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvel {

namespace {

constexpr std::string_view serviceUnit = "korvel.service";

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// The unit this process runs in: the last component of its systemd control group, from the
// unified hierarchy ("0::/…/korvel.service") or systemd's own legacy one ("1:name=systemd:/…").
std::optional<std::string> unitOf(const std::string& controlGroups) {
    std::optional<std::string> path;
    std::istringstream lines(controlGroups);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        if (line.starts_with("0::") || controllers == "name=systemd") path = line.substr(second + 1);
    }
    if (!path) return std::nullopt;
    return path->substr(path->rfind('/') + 1);
}

} // namespace

DesktopLaunch DesktopLaunch::of(const Environment& environment) {
    DesktopLaunch launch;
    launch.fromDesktop = environment.launchedFrom == fromDesktopValue;
    // systemd sets INVOCATION_ID for every service it starts, and some desktops (KDE Plasma)
    // start applications as services of their own: only korvel's own unit counts. Without the
    // control groups to ask, the variable alone decides.
    if (environment.invocationID) {
        const auto unit = environment.controlGroups ? unitOf(*environment.controlGroups) : std::nullopt;
        launch.isService = !environment.controlGroups || !unit || *unit == serviceUnit;
    }
    return launch;
}

DesktopLaunch DesktopLaunch::current() {
    Environment environment{environmentValue(variable.data()), environmentValue("INVOCATION_ID"),
                            std::nullopt};
    if (std::ifstream in("/proc/self/cgroup"); in) {
        std::stringstream text;
        text << in.rdbuf();
        environment.controlGroups = text.str();
    }
    ::unsetenv(variable.data());
    return of(environment);
}

} // namespace korvel
