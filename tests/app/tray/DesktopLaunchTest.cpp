#include "app/tray/DesktopLaunch.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// Control groups as /proc/self/cgroup reads on a unified hierarchy and on systemd's legacy one.
const std::string asService = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/korvel.service\n";
const std::string asLegacyService = "12:cpu,cpuacct:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/"
                                    "user@1000.service/app.slice/korvel.service\n";
// KDE Plasma starts a desktop entry's program as a service of its own.
const std::string asPlasmaApp = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                "app-korvel@0a1b2c.service\n";
const std::string fromShell = "0::/user.slice/user-1000.slice/session-2.scope\n";

TEST(DesktopLaunch, TheEntrysVariableMakesADesktopLaunchThatTakesOverUnlessItIsTheService) {
    struct Case {
        const char* what;
        DesktopLaunch::Environment environment;
        bool fromDesktop, isService, takesOver;
    } cases[] = {
        {"from a shell", {std::nullopt, std::nullopt, fromShell}, false, false, false},
        {"the login service", {std::nullopt, "4f1c", asService}, false, true, false},
        {"the login service, legacy groups", {std::nullopt, "4f1c", asLegacyService}, false, true, false},
        {"from the desktop", {"desktop", std::nullopt, fromShell}, true, false, true},
        {"from Plasma, as a service of its own", {"desktop", "77aa", asPlasmaApp}, true, false, true},
        {"the variable, in the login service", {"desktop", "4f1c", asService}, true, true, false},
        {"no control groups to ask", {"desktop", "4f1c", std::nullopt}, true, true, false},
        {"another value", {"terminal", std::nullopt, fromShell}, false, false, false},
        {"empty", {"", std::nullopt, fromShell}, false, false, false},
    };
    for (const Case& c : cases) {
        const DesktopLaunch launch = DesktopLaunch::of(c.environment);
        EXPECT_EQ(launch.fromDesktop, c.fromDesktop) << c.what;
        EXPECT_EQ(launch.isService, c.isService) << c.what;
        EXPECT_EQ(launch.takesOverFromService(), c.takesOver) << c.what;
    }
}

TEST(DesktopLaunch, TheProgramsItStartsDoNotInheritTheVariable) {
    ::setenv("KORVEL_LAUNCHED_FROM", "desktop", 1);
    EXPECT_TRUE(DesktopLaunch::current().fromDesktop);
    EXPECT_EQ(std::getenv("KORVEL_LAUNCHED_FROM"), nullptr);
}

} // namespace
} // namespace korvel
