// build/korvel started as its desktop entry starts it, on a private session bus with a
// stand-in tray, a home in a temporary folder and a systemctl that only records what it is
// asked. The tests meet the program through the bus, its output and its exit status.

#include "tests/app/tray/TrayFixture.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace korvel::test;

class DesktopProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().empty());
        ASSERT_TRUE(host.connected());
        fs::create_directories(unit().parent_path());
        std::ofstream(unit()) << "[Service]\n"; // the login service is installed
        fs::create_directory(temp.path() / "bin");
        const fs::path systemctl = temp.path() / "bin/systemctl";
        std::ofstream(systemctl) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$KORVEL_TEST_CALLS\"\n";
        fs::permissions(systemctl, fs::perms::owner_all);
    }

    fs::path home() const { return temp.path() / "home"; }
    fs::path unit() const { return home() / ".config/systemd/user/korvel.service"; }
    std::string calls() const { return readFile(temp.path() / "calls"); }

    std::unique_ptr<Child> start(bool fromDesktop, bool withBus) {
        environment = {"HOME=" + home().string(), "PATH=" + (temp.path() / "bin").string() + ":/usr/bin:/bin",
                       "KORVEL_TEST_CALLS=" + (temp.path() / "calls").string()};
        if (fromDesktop) environment.push_back("KORVEL_LAUNCHED_FROM=desktop");
        if (withBus) environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
        return std::make_unique<Child>(std::vector<std::string>{KORVEL_EXECUTABLE, "--no-display"},
                                       &environment);
    }

    TempFolder temp;
    PrivateBus bus;
    TrayHost host{bus.address()};
    std::vector<std::string> environment;
};

TEST_F(DesktopProgramTest, ADesktopLaunchTakesOverFromTheServiceShowsItsItemAndQuitsFromItsMenu) {
    ASSERT_TRUE(host.startWatcher());
    auto korvel = start(true, true);
    ASSERT_TRUE(korvel->started());
    host.waitUntil([&] { return !host.registrations.empty(); });

    // It is the program's own item.
    Variant pid =
        host.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "GetConnectionUnixProcessID", g_variant_new("(s)", host.registrationSenders[0].c_str()));
    ASSERT_TRUE(pid);
    guint32 owner = 0;
    g_variant_get(pid.get(), "(u)", &owner);
    EXPECT_EQ(static_cast<pid_t>(owner), korvel->pid());
    const std::string item = host.registrations[0];
    Variant layout = host.menuLayout(item);
    EXPECT_EQ(shownEntries(layout.get()).front().label, "Korvel " KORVEL_PROJECT_VERSION " · running");

    ASSERT_TRUE(host.click(item, idOf(layout.get(), "Quit Korvel")));
    const Ended ended = korvel->finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_NE(ended.err.find("INFO  shutting down\n"), std::string::npos) << ended.err;
    // Once as it starts, so the service lets go of the Push; once as it quits, so the service
    // is not left to start again in its place.
    EXPECT_EQ(calls(), "--user stop korvel.service\n--user stop korvel.service\n");
}

TEST_F(DesktopProgramTest, OnlyADesktopLaunchHasAnItemAndWithoutABusItRunsOn) {
    struct Case {
        const char* what;
        bool fromDesktop, withBus;
        std::size_t statusItemLines;
        std::string calls;
    } cases[] = {
        {"from the desktop, no session bus", true, false, 1, "--user stop korvel.service\n"},
        {"from a shell", false, true, 0, ""},
    };
    for (const Case& c : cases) {
        fs::remove(temp.path() / "calls");
        auto korvel = start(c.fromDesktop, c.withBus);
        ASSERT_TRUE(korvel->waitForError("INFO  korvel starting\n")) << c.what << korvel->errorText();
        // The termination signal is only served once the main loop runs, after the item's turn.
        kill(korvel->pid(), SIGTERM);
        const Ended ended = korvel->finish();
        EXPECT_EQ(ended.status, 0) << c.what << ended.err;
        EXPECT_EQ(linesWith(ended.err, "INFO  status item: ").size(), c.statusItemLines)
            << c.what << ended.err;
        EXPECT_EQ(calls(), c.calls) << c.what;
    }
    EXPECT_TRUE(host.registrations.empty());
}

} // namespace
} // namespace korvel
