#pragma once
// A status item in the desktop's tray, as the freedesktop tray protocol has it: an
// org.kde.StatusNotifierItem object on the session bus, registered with the tray's
// org.kde.StatusNotifierWatcher, its menu exported as com.canonical.dbusmenu. KDE Plasma,
// GNOME with the AppIndicator extension, XFCE, LXQt and most panels show such items.
//
// The item is served by a thread of its own, "status-item", running a GLib main context: the
// program's main loop is ASIO's, and the bus needs its replies at any time. Menu entries are
// chosen on that thread; whoever builds the menu moves the work where it belongs.

#include "app/tray/DBusMenu.h"
#include "app/tray/TrayIcon.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class StatusNotifierItem {
public:
    /// How the item fared when shown.
    enum class Outcome {
        shown,        ///< on the bus and registered with the tray
        noSessionBus, ///< no session bus could be reached or used: no item
        noTrayHost,   ///< on the bus, but no tray shows items; it is registered if one starts
    };

    /// What the tray shows.
    struct Appearance {
        std::string id;                     ///< a stable name for the application, "korvel"
        std::string title;                  ///< its name for people, also the tool tip
        std::string iconName;               ///< the icon by name, from the icon theme
        std::string iconThemePath;          ///< a further folder to look for it in; empty for none
        std::vector<TrayIcon::Pixmap> icon; ///< the icon as pixels, where the name is not found
    };

    /// Where the session bus is, taken from the process or supplied by a test.
    struct BusEnvironment {
        std::optional<std::string> sessionBusAddress; ///< DBUS_SESSION_BUS_ADDRESS
        std::optional<std::string> xdgRuntimeDir;     ///< XDG_RUNTIME_DIR

        /// The running process's values.
        static BusEnvironment current();
    };

    /// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the socket "bus" in
    /// XDG_RUNTIME_DIR where systemd's user session puts it. Absent when neither is there; a bus
    /// is never started for us, as GLib's own lookup might do through dbus-launch.
    static std::optional<std::string> sessionBusAddress(const BusEnvironment& environment);

    StatusNotifierItem(Appearance appearance, std::vector<MenuEntry> menu);
    /// Takes the item off the bus and ends its thread.
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    /// Connects to the bus at `busAddress`, puts the item and its menu on it and registers it
    /// with the tray, if there is one. Returns once that is settled; logs one INFO line when the
    /// item cannot be shown. A tray that starts later, or starts again, is given the item then.
    /// Call once.
    Outcome show(const std::optional<std::string>& busAddress);

    /// Asks the menu's check marks again and tells the tray of any change. From any thread.
    void refreshMenu();

    /// The item's name on the bus once shown: "org.kde.StatusNotifierItem-<pid>-<n>".
    const std::string& busName() const;

private:
    struct Core;
    std::unique_ptr<Core> core_;
};

} // namespace korvel
