#pragma once
// How korvel was started: from its desktop entry (what stands in for an application bundle),
// and whether this process is the login service's own instance.
//
// The desktop entry runs `env KORVEL_LAUNCHED_FROM=desktop korvel`. A variable set by the
// entry's own Exec line works with every launcher that honours Exec (GNOME, KDE, XFCE, the
// panels, gtk-launch, a file manager), unlike GIO_LAUNCHED_DESKTOP_FILE, which only GLib's
// launchers set; the command line stays as it is.

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

struct DesktopLaunch {
    /// The variable the desktop entry sets, and its value.
    static constexpr std::string_view variable = "KORVEL_LAUNCHED_FROM";
    static constexpr std::string_view fromDesktopValue = "desktop";

    /// What the answer depends on, taken from the process or supplied by a test.
    struct Environment {
        std::optional<std::string> launchedFrom;  ///< KORVEL_LAUNCHED_FROM
        std::optional<std::string> invocationID;  ///< INVOCATION_ID, set by systemd for its services
        std::optional<std::string> controlGroups; ///< the text of /proc/self/cgroup
    };

    /// Started from the desktop entry.
    bool fromDesktop = false;
    /// This process is the instance of the login service, korvel.service.
    bool isService = false;

    /// The launch these values describe.
    static DesktopLaunch of(const Environment& environment);
    /// The running process's launch. Removes KORVEL_LAUNCHED_FROM from the environment, so the
    /// programs korvel starts (the URL opener and the browser behind it) do not inherit it:
    /// call it on the main thread before any other thread exists.
    static DesktopLaunch current();

    /// Whether this process stops the service's instance at start-up, so that only one
    /// instance talks to the Push: a desktop launch that is not that instance itself.
    bool takesOverFromService() const { return fromDesktop && !isService; }
};

} // namespace korvel
