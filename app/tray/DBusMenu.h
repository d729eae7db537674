#pragma once
// A flat menu exported on D-Bus as com.canonical.dbusmenu, the menu protocol of status items:
// the tray reads the layout and the entries' properties and sends an event when one is chosen.
// Everything here runs on the thread that serves the connection's main context.

#include <functional>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

/// One entry of the menu.
struct MenuEntry {
    enum class Kind { item, separator };

    Kind kind = Kind::item;
    std::string label;
    bool enabled = true;
    /// For an entry with a check mark: whether it is on. Asked whenever the menu is read, opened
    /// or refreshed, so the mark follows what it shows.
    std::function<bool()> checked;
    /// A letter that chooses the entry with the Control key ("q"); empty for none.
    std::string shortcutKey;
    /// What choosing the entry does; called on the menu's thread.
    std::function<void()> onChosen;
};

class DBusMenu {
public:
    static constexpr const char* objectPath = "/MenuBar";
    static constexpr const char* interfaceName = "com.canonical.dbusmenu";

    /// The entries get the ids 1, 2, … in order, under the root, id 0.
    explicit DBusMenu(std::vector<MenuEntry> entries);
    ~DBusMenu();
    DBusMenu(const DBusMenu&) = delete;
    DBusMenu& operator=(const DBusMenu&) = delete;

    /// Serves the menu at objectPath on `connection`. False, with `error` set, when it cannot.
    bool exportOn(GDBusConnection* connection, GError** error);
    /// Stops serving it.
    void unexport();

    /// Asks the check marks again and tells the tray about those that changed; whether any did.
    bool refresh();

    /// The id of the entry at `index` in the list given.
    static int idOf(std::size_t index) { return static_cast<int>(index) + 1; }

private:
    struct Names;

    const MenuEntry* entry(int id) const;
    GVariant* properties(int id, const Names& names) const;
    GVariant* layout(int id, int depth, const Names& names) const;
    /// Chooses the entry when `eventID` is "clicked"; false for an unknown id.
    bool event(int id, const char* eventID);

    static void methodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                           const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                           gpointer self);
    static GVariant* property(GDBusConnection*, const char* sender, const char* path, const char* interface,
                              const char* name, GError** error, gpointer self);
    void handle(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);

    std::vector<MenuEntry> entries_;
    std::vector<std::optional<bool>> shownChecked_; // what the tray was last told, by entry
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
};

} // namespace korvel
