#pragma once
// A status item's world for a test: a private session bus with a stand-in tray, a home in a
// temporary folder, a main thread the test runs by hand, and a systemctl and URL opener that
// only record what they are asked.

#include "app/log/Log.h"
#include "app/tray/MenuBarController.h"
#include "tests/app/shell/TempFolder.h"
#include "tests/app/tray/MenuView.h"
#include "tests/app/tray/PrivateBus.h"
#include "tests/app/tray/TrayHost.h"

#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>

namespace korvel::test {

using Calls = std::vector<std::vector<std::string>>;

inline const std::vector<std::string> reloadUnits = {"systemctl", "--user", "daemon-reload"};
// Enabled for the next login only: the running instance already drives the Push.
inline const std::vector<std::string> enableUnit = {"systemctl", "--user", "enable", "korvel.service"};
inline const std::vector<std::string> disableUnit = {"systemctl", "--user", "disable", "--now",
                                                     "korvel.service"};
inline const std::vector<std::string> stopUnit = {"systemctl", "--user", "stop", "korvel.service"};
inline const std::vector<std::string> quitCalled = {"onQuit"};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The lines of `text` that contain `part`.
inline std::vector<std::string> linesWith(const std::string& text, std::string_view part) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) lines.push_back(line);
    return lines;
}

/// The main thread as the tests play it: what is handed to it waits until the test runs it.
class MainThread {
public:
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    /// Runs what was handed over so far; how many tasks that was.
    int runPosted() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks)
            task();
        return static_cast<int>(tasks.size());
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

class TrayFixture : public ::testing::Test {
protected:
    static constexpr const char* executable = "/opt/korvel/bin/korvel";

    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(host.connected());
        std::filesystem::create_directory(home());
        restartLog();
    }
    void TearDown() override { Log::closeFile(); }

    std::filesystem::path home() const { return temp.path() / "home"; }
    std::filesystem::path unit() const { return home() / ".config/systemd/user/korvel.service"; }
    std::filesystem::path guide() const { return temp.path() / "guide.md"; }
    std::filesystem::path logFile() const { return temp.path() / "korvel.log"; }
    void restartLog() { Log::openFile(logFile().string()); }
    /// The INFO lines the status item logged since the log was last started.
    std::vector<std::string> statusItemInfo() const {
        return linesWith(readFile(logFile()), "INFO  status item: ");
    }

    MenuBarController::Services services(std::optional<std::string> sessionBus) {
        LaunchAgent agent(
            {home().string(), std::nullopt, std::nullopt},
            [this](const std::vector<std::string>& arguments) {
                calls.push_back(arguments);
                return std::optional<int>(0);
            },
            out, err);
        return {
            .runOnMainThread = [this](std::function<void()> task) { mainThread.post(std::move(task)); },
            .launchAgent = agent,
            .opener = DesktopOpener([this](const std::vector<std::string>& arguments) {
                calls.push_back(arguments);
                return true;
            }),
            .sessionBus = std::move(sessionBus),
            .version = "1.2.3",
            .userGuide = guide(),
            .guideURL = "https://example.org/guide",
            .donationURL = donationURL,
            .iconThemePath = "",
        };
    }

    std::unique_ptr<MenuBarController> controller(std::optional<std::string> sessionBus) {
        return std::make_unique<MenuBarController>(
            executable, [this] { calls.push_back(quitCalled); }, services(std::move(sessionBus)));
    }

    /// Installs `menu` on the test's bus, where the tray runs, and gives the item's bus name
    /// once the tray has it.
    std::string shown(MenuBarController& menu) {
        EXPECT_EQ(menu.install(), StatusNotifierItem::Outcome::shown);
        const std::size_t before = host.registrations.size();
        host.waitUntil([&] { return host.registrations.size() > before; });
        return host.registrations.back();
    }

    TempFolder temp;
    PrivateBus bus;
    TrayHost host{bus.address()};
    MainThread mainThread;
    Calls calls;
    std::string donationURL = "https://example.org/coffee";
    std::ostringstream out, err;
};

} // namespace korvel::test
