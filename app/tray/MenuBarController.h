#pragma once
// The status item of a desktop launch: korvel's version, a "Start at login" switch, the user
// guide, a donation page and quit, in the desktop's tray. The tray chooses entries on the
// item's own thread; every action is handed to the main thread and runs there.

#include "app/shell/LaunchAgent.h"
#include "app/tray/DesktopOpener.h"
#include "app/tray/StatusNotifierItem.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

class MenuBarController {
public:
    /// Runs a task on the main thread, later, from any thread.
    using RunOnMainThread = std::function<void(std::function<void()>)>;

    /// What the menu acts through: the running program's, or a test's recorders.
    struct Services {
        RunOnMainThread runOnMainThread;       ///< where the actions run
        LaunchAgent launchAgent;               ///< "Start at login", and quit
        DesktopOpener opener;                  ///< the user guide and the donation page
        std::optional<std::string> sessionBus; ///< the session bus's address; absent for none
        std::string version;                   ///< the program's version, in the title
        std::filesystem::path userGuide;       ///< the guide's document, opened when it exists
        std::string guideURL;                  ///< else this page
        std::string donationURL;               ///< the donation page
        std::string iconThemePath;             ///< where the icon is installed, if not in the theme

        /// The running program's: its session bus, the version and addresses it was built with,
        /// and the guide and icon installed beside `executable` (prefix/bin/korvel).
        static Services forProgram(const std::string& executable, RunOnMainThread runOnMainThread);
    };

    /// `executable` is installed as the login service's program; `onQuit` ends the process.
    MenuBarController(std::string executable, std::function<void()> onQuit, Services services);
    MenuBarController(const MenuBarController&) = delete;
    MenuBarController& operator=(const MenuBarController&) = delete;

    /// The path of the running executable, for the login service.
    const std::string executable;
    /// The process's orderly end.
    const std::function<void()> onQuit;

    /// Builds the item and its menu and shows it in the tray (StatusNotifierItem::show). Once.
    StatusNotifierItem::Outcome install();

    /// "Start at login": removes the login service when it is installed, else installs it for
    /// `executable`; then the check mark shows whether it is installed now.
    void toggleLogin();
    /// "Open user guide": the installed guide, or else the guide's web page.
    void openGuide();
    /// "Buy me a coffee": the donation page.
    void openDonation();
    /// "Quit Korvel": stops the login service's instance, so it is not started again in its
    /// place, then ends the process.
    void quit();

    /// "Korvel " + version + " · running", without white space at either end.
    static std::string title(std::string_view version);

private:
    std::vector<MenuEntry> menu();
    // An entry that hands `action` to the main thread.
    MenuEntry action(std::string label, void (MenuBarController::*action)());

    Services services_;
    /// The item in the tray; absent until installed.
    std::unique_ptr<StatusNotifierItem> statusItem_;
};

} // namespace korvel
