#pragma once
// A stand-in for the desktop's tray on a test's bus: it serves org.kde.StatusNotifierWatcher
// and records the items registered with it, reads an item's properties and menu and chooses
// its entries, as KDE's or GNOME's tray does. It runs on the test's thread, in a main context of
// its own that only waitUntil() serves: every wait is for a message, never for time.

#include <functional>
#include <gio/gio.h>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test {

/// A GVariant owned by the test.
using Variant = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;
inline Variant own(GVariant* value) {
    return Variant(value ? g_variant_take_ref(value) : nullptr, &g_variant_unref);
}

class TrayHost {
public:
    static constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

    explicit TrayHost(const std::string& address) {
        g_main_context_push_thread_default(context_);
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        connection_ =
            g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
        if (connection_) {
            static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcherXML, nullptr);
            static const GDBusInterfaceVTable vtable = {&TrayHost::watcherCall, nullptr, nullptr, {}};
            g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
            g_dbus_connection_signal_subscribe(connection_, nullptr, "com.canonical.dbusmenu",
                                               "ItemsPropertiesUpdated", nullptr, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, &TrayHost::onSignal, this, nullptr);
        }
        g_main_context_pop_thread_default(context_);
    }
    ~TrayHost() {
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_unref(context_);
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool connected() const { return connection_ != nullptr; }

    /// The tray starts: it takes the watcher's name.
    bool startWatcher() { return nameCall("RequestName", g_variant_new("(su)", watcherName, 4u)) == 1; }
    /// The tray quits: it gives the name up.
    bool stopWatcher() { return nameCall("ReleaseName", g_variant_new("(s)", watcherName)) == 1; }

    /// Serves the host's messages until `done` holds.
    void waitUntil(const std::function<bool()>& done) {
        while (!done())
            g_main_context_iteration(context_, TRUE);
    }

    /// Calls a method and gives its reply; absent with `error` set when it failed.
    Variant call(const std::string& destination, const char* path, const char* interface, const char* method,
                 GVariant* parameters, std::string* error = nullptr) {
        GError* failure = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection_, destination.c_str(), path, interface, method, parameters,
                                        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &failure);
        if (failure) {
            if (error) *error = failure->message;
            g_error_free(failure);
        }
        return own(reply);
    }

    /// All properties of the item registered as `service`, as a{sv}.
    Variant itemProperties(const std::string& service) {
        Variant reply = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                             g_variant_new("(s)", "org.kde.StatusNotifierItem"));
        return own(reply ? g_variant_get_child_value(reply.get(), 0) : nullptr);
    }

    /// The item's whole menu, (ia{sv}av), from `GetLayout(0, -1, [])`.
    Variant menuLayout(const std::string& service, const char* menuPath = "/MenuBar") {
        Variant reply = call(service, menuPath, "com.canonical.dbusmenu", "GetLayout",
                             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        return own(reply ? g_variant_get_child_value(reply.get(), 1) : nullptr);
    }

    /// Chooses the menu entry `id`, as a click does; false with `error` set when refused.
    bool click(const std::string& service, int id, std::string* error = nullptr) {
        return call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), error) != nullptr;
    }

    /// Items registered so far, by the name given, in order.
    std::vector<std::string> registrations;
    /// Senders of the registrations, in order.
    std::vector<std::string> registrationSenders;
    /// The ItemsPropertiesUpdated signals received, as their (a(ia{sv})a(ias)) bodies.
    std::vector<Variant> propertiesUpdates;

private:
    static constexpr const char* watcherXML = R"xml(<node>
      <interface name="org.kde.StatusNotifierWatcher">
        <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
        <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
      </interface>
    </node>)xml";

    guint32 nameCall(const char* method, GVariant* parameters) {
        Variant reply =
            call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, parameters);
        guint32 result = 0;
        if (reply) g_variant_get(reply.get(), "(u)", &result);
        return result;
    }

    static void watcherCall(GDBusConnection*, const char* sender, const char*, const char*,
                            const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                            gpointer self) {
        auto* host = static_cast<TrayHost*>(self);
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
            const char* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            host->registrations.emplace_back(service);
            host->registrationSenders.emplace_back(sender);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static void onSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                         GVariant* parameters, gpointer self) {
        static_cast<TrayHost*>(self)->propertiesUpdates.push_back(own(g_variant_ref(parameters)));
    }

    GMainContext* context_ = g_main_context_new();
    GDBusConnection* connection_ = nullptr;
};

} // namespace korvel::test
