/*
 * Builds the tray icon's menu and carries out what its entries do. install() creates the status
 * item from menu() and shows it on the session bus. A choice arrives on the item's thread and is
 * handed through runOnMainThread to a member function, so the actions themselves need no locking
 * among each other. The entries point back into this object, which must therefore outlive the item
 * and any action still queued.
 */
#include "app/tray/MenuBarController.h"

#include "app/log/Log.h"
#include "app/tray/TrayIcon.h"

#include <algorithm>
#include <system_error>

namespace korvel {

namespace {

namespace fs = std::filesystem;

// Compares plain characters because std::isspace is undefined for negative values, which the UTF-8
// bytes of the title's dot can be.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

// For /usr/bin/korvel, the share folder is /usr/share. The path is not made absolute here: a bare
// "korvel" would give the relative folder "share".
MenuBarController::Services MenuBarController::Services::forProgram(const std::string& executable,
                                                                    RunOnMainThread runOnMainThread) {
    Services services;
    services.runOnMainThread = std::move(runOnMainThread);
    services.sessionBus =
        StatusNotifierItem::sessionBusAddress(StatusNotifierItem::BusEnvironment::current());
    services.version = KORVEL_VERSION;
    services.guideURL = KORVEL_GUIDE_URL;
    services.donationURL = KORVEL_DONATION_URL;
    // Laid out as the installation does it: prefix/bin/korvel beside prefix/share.
    const fs::path share = fs::path(executable).parent_path().parent_path() / "share";
    // Set whether or not the file exists; openGuide() checks when the entry is chosen.
    services.userGuide = share / "doc/korvel/guide.md";
    // With an error code, a folder that cannot be read counts as having no icon instead of
    // throwing at start-up.
    std::error_code ignored;
    if (fs::exists(share / "icons/hicolor/scalable/apps/korvel.svg", ignored))
        services.iconThemePath = (share / "icons").string();
    return services;
}

MenuBarController::MenuBarController(std::string executable, std::function<void()> onQuit, Services services)
    : executable(std::move(executable)), onQuit(std::move(onQuit)), services_(std::move(services)) {}

// Only the ends are trimmed, so an empty version leaves two spaces before the dot.
std::string MenuBarController::title(std::string_view version) {
    const std::string text = "Korvel " + std::string(version) + " · running";
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

// The item is kept whatever the outcome of show(), so toggleLogin() may find one that is not on
// display.
StatusNotifierItem::Outcome MenuBarController::install() {
    StatusNotifierItem::Appearance appearance{"korvel", "Korvel", "korvel", services_.iconThemePath,
                                              TrayIcon::pixmaps()};
    statusItem_ = std::make_unique<StatusNotifierItem>(std::move(appearance), menu());
    return statusItem_->show(services_.sessionBus);
}

std::vector<MenuEntry> MenuBarController::menu() {
    // Disabled and without an action, so it serves as a caption.
    MenuEntry heading{MenuEntry::Kind::item, title(services_.version), false, {}, {}, {}};
    const MenuEntry separator{MenuEntry::Kind::separator, {}, true, {}, {}, {}};
    // The callback below holds the address of the agent inside services_, so this controller must
    // stay where it is while the menu is in use.
    MenuEntry login = action("Start at login", &MenuBarController::toggleLogin);
    // Asked on the item's thread; the agent's state is its unit file, nothing in memory.
    login.checked = [agent = &services_.launchAgent] { return agent->isInstalled(); };
    MenuEntry quitEntry = action("Quit Korvel", &MenuBarController::quit);
    quitEntry.shortcutKey = "q";
    return {heading,
            separator,
            login,
            action("Open user guide", &MenuBarController::openGuide),
            action("Buy me a coffee", &MenuBarController::openDonation),
            separator,
            quitEntry};
}

// onChosen only passes the work on, which keeps the item's thread free to answer the tray.
MenuEntry MenuBarController::action(std::string label, void (MenuBarController::*act)()) {
    MenuEntry entry{MenuEntry::Kind::item, std::move(label), true, {}, {}, {}};
    entry.onChosen = [this, act] { services_.runOnMainThread([this, act] { (this->*act)(); }); };
    return entry;
}

// Decides by the agent's state at this moment, not by the mark on display, which may be out of
// date.
void MenuBarController::toggleLogin() {
    if (services_.launchAgent.isInstalled())
        services_.launchAgent.uninstall();
    else
        services_.launchAgent.install(executable, false); // this process already drives the Push
    // Asks for the mark again instead of assuming success, so a failed change leaves it showing
    // the real state. The pointer is null until install() has run.
    if (statusItem_) statusItem_->refreshMenu();
}

// The installed guide is preferred over the web page. A file that cannot be examined counts as
// missing and leads to the page, but a failure to open an existing file does not.
void MenuBarController::openGuide() {
    std::error_code ignored;
    if (fs::is_regular_file(services_.userGuide, ignored))
        services_.opener.openFile(services_.userGuide);
    else if (services_.guideURL.empty())
        Log::info("no user guide is installed and this build names no guide page");
    else
        services_.opener.openURL(services_.guideURL);
}

void MenuBarController::openDonation() {
    if (services_.donationURL.empty())
        Log::info("this build names no donation page");
    else
        services_.opener.openURL(services_.donationURL);
}

// The agent is stopped first because onQuit() may begin the shutdown.
void MenuBarController::quit() {
    services_.launchAgent.stop();
    onQuit();
}

} // namespace korvel
