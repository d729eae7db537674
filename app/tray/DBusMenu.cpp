/*
 * Serves a fixed list of entries as a D-Bus menu and keeps the tray's picture of the check marks
 * current. Calls arrive at methodCall() and go to handle(), which unpacks the arguments, asks the
 * check marks again where the reply depends on them, and builds the reply. The shared state is
 * shownChecked_: the constructor and refresh() write it and properties() only reads it, so a
 * handler has to refresh before it builds. Clicks take another path, through event() to the
 * entry's onChosen.
 */
#include "app/tray/DBusMenu.h"

#include <algorithm>
#include <set>

namespace korvel {

namespace {

// The protocol as the trays speak it (libdbusmenu's and Qt's implementations agree on it).
constexpr const char* introspection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// The entries never change, so the layout has one revision.
constexpr guint32 layoutRevision = 1;
constexpr guint32 protocolVersion = 3;

// Parsed on the first call and kept for the life of the process, so the pointer stays valid for
// every registration. The parse result is used without a check: an edit to the XML must keep it
// well formed, with this interface first.
GDBusInterfaceInfo* interfaceInfo() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    return node->interfaces[0];
}

// The protocol wants an int32 here, not a boolean. The value is returned floating, and the builder
// it is added to takes it over.
GVariant* toggleState(bool on) {
    return g_variant_new_int32(on ? 1 : 0);
}

// Answering with an error uses up the invocation, so a caller has to return straight after this.
void unknownID(GDBusMethodInvocation* invocation, int id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu entry has the id %d", id);
}

} // namespace

// The properties a caller asked for; an empty list asks for all of them.
struct DBusMenu::Names {
    explicit Names(std::string only) : names{std::move(only)} {}
    // "&s" lends a pointer into the list and the set copies the text, so the caller may release
    // the list as soon as this returns.
    explicit Names(GVariant* list) {
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const char* name = nullptr;
        while (g_variant_iter_next(&iter, "&s", &name))
            names.insert(name);
    }
    bool wanted(const char* name) const { return names.empty() || names.count(name); }
    std::set<std::string> names;
};

// Entries without a checked callback keep an empty optional, which later means "no check mark" and
// not "off". The other callbacks are asked right here, so what they capture must already be
// usable.
DBusMenu::DBusMenu(std::vector<MenuEntry> entries)
    : entries_(std::move(entries)), shownChecked_(entries_.size()) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].checked) shownChecked_[i] = entries_[i].checked();
}

// The registration holds a bare pointer to this object, so it has to go before the object does.
DBusMenu::~DBusMenu() {
    unexport();
}

// connection_ is set, with a reference of its own, only once the registration has succeeded. A
// non-null connection_ therefore means "exported", which is what unexport() and refresh() test.
bool DBusMenu::exportOn(GDBusConnection* connection, GError** error) {
    static const GDBusInterfaceVTable vtable = {&DBusMenu::methodCall, &DBusMenu::property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection, objectPath, interfaceInfo(), &vtable, this,
                                                      nullptr, error);
    if (registration_ == 0) return false;
    connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
    return true;
}

// Does nothing when the menu is not exported, so the destructor may follow an explicit call.
// Clearing both fields lets exportOn() be called again.
void DBusMenu::unexport() {
    if (!connection_) return;
    g_dbus_connection_unregister_object(connection_, registration_);
    g_object_unref(connection_);
    connection_ = nullptr;
    registration_ = 0;
}

// Compares each callback's answer with the one stored and signals only the differences: if the
// third entry goes from off to on, the signal carries id 3 with toggle-state 1. Answers are stored
// even while the menu is not exported, so a later reader still gets current marks.
bool DBusMenu::refresh() {
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    bool changed = false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].checked) continue;
        const bool on = entries_[i].checked();
        if (shownChecked_[i] == on) continue;
        shownChecked_[i] = on;
        changed = true;
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "toggle-state", toggleState(on));
        g_variant_builder_add(&updated, "(ia{sv})", idOf(i), &properties);
    }
    // The builder must be used up on both paths: g_variant_new() consumes it, and otherwise it has
    // to be cleared or its memory leaks.
    if (changed && connection_) {
        // The null stands for an empty list of removed properties. The signal is floating and the
        // emit call takes it over.
        GVariant* signal = g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr);
        g_dbus_connection_emit_signal(connection_, nullptr, objectPath, interfaceName,
                                      "ItemsPropertiesUpdated", signal, nullptr);
    } else {
        g_variant_builder_clear(&updated);
    }
    return changed;
}

// Gives null for the root as well as for unknown ids, which is why callers that accept the root
// test id != 0 first. With 7 entries, ids 1 to 7 map to indexes 0 to 6.
const MenuEntry* DBusMenu::entry(int id) const {
    if (id < 1 || static_cast<std::size_t>(id) > entries_.size()) return nullptr;
    return &entries_[static_cast<std::size_t>(id) - 1];
}

// Returns a floating dictionary built from the stored check marks, without asking the callbacks.
// An id with no entry is described as the root, so callers must reject unknown ids beforehand.
GVariant* DBusMenu::properties(int id, const Names& names) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // The value is made inside the test, so a property nobody asked for never creates a floating
    // value that would have no owner.
    const auto add = [&](const char* name, auto&& make) {
        if (names.wanted(name)) g_variant_builder_add(&builder, "{sv}", name, make());
    };
    const MenuEntry* e = entry(id);
    if (!e) {
        add("children-display", [] { return g_variant_new_string("submenu"); });
    } else if (e->kind == MenuEntry::Kind::separator) {
        add("type", [] { return g_variant_new_string("separator"); });
    } else {
        // Labels are plain text: the protocol takes "_" as the mark of an access key.
        std::string label;
        // A label such as "save_as" is sent as "save__as", which the tray shows with a single
        // underscore.
        for (const char c : e->label)
            label += c == '_' ? std::string("__") : std::string(1, c);
        add("label", [&] { return g_variant_new_string(label.c_str()); });
        add("enabled", [&] { return g_variant_new_boolean(e->enabled); });
        // This tests whether the entry has a mark, not whether the mark is on: an entry that is
        // off still sends its toggle-type, with toggle-state 0.
        if (const auto on = shownChecked_[static_cast<std::size_t>(id) - 1]) {
            add("toggle-type", [] { return g_variant_new_string("checkmark"); });
            add("toggle-state", [&] { return toggleState(*on); });
        }
        if (!e->shortcutKey.empty()) {
            // The protocol takes a list of key combinations, each a list of keys, so "q" becomes
            // [["Control", "q"]].
            add("shortcut", [&] {
                const char* keys[] = {"Control", e->shortcutKey.c_str()};
                GVariant* combination = g_variant_new_strv(keys, 2);
                return g_variant_new_array(G_VARIANT_TYPE("as"), &combination, 1);
            });
        }
    }
    return g_variant_builder_end(&builder);
}

// Depth 0 gives the node alone, and depth 1 gives the root with its entries. With -1 the entries
// are built with -2, which does no harm because the recursion ends at any id other than 0. The
// children array is sent even when empty, since the reply's type requires it.
GVariant* DBusMenu::layout(int id, int depth, const Names& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Only the root has children; a negative depth means all levels.
    if (id == 0 && depth != 0)
        for (std::size_t i = 0; i < entries_.size(); ++i)
            g_variant_builder_add(&children, "v", layout(idOf(i), depth - 1, names));
    return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
}

// A known id counts as handled even when nothing happens, as for the root, a separator or a
// disabled entry. onChosen runs before the D-Bus reply is sent, so a slow one holds up the caller
// and the menu's thread.
bool DBusMenu::event(int id, const char* eventID) {
    if (id != 0 && !entry(id)) return false;
    const MenuEntry* e = entry(id);
    // "hovered", "opened" and "closed" need nothing from us.
    if (e && std::string_view(eventID) == "clicked" && e->kind == MenuEntry::Kind::item && e->enabled &&
        e->onChosen)
        e->onChosen();
    return true;
}

// GDBus takes a plain function, so the object comes back through the user data pointer given in
// exportOn().
void DBusMenu::methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<DBusMenu*>(self)->handle(method, parameters, invocation);
}

// Every path must answer the invocation exactly once; the error paths return early so that no
// second answer follows.
void DBusMenu::handle(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    const std::string_view name = method;
    if (name == "GetLayout") {
        gint32 parent = 0, depth = 0;
        GVariant* propertyNames = nullptr;
        // "@as" hands over a new reference, released below once Names has copied the strings.
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &propertyNames);
        const Names names(propertyNames);
        g_variant_unref(propertyNames);
        if (parent != 0 && !entry(parent)) {
            unknownID(invocation, parent);
            return;
        }
        // Must come before layout(), which reads the stored marks. If one changed, the tray also
        // gets the signal, ahead of this reply.
        refresh();
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", layoutRevision, layout(parent, depth, names)));
    } else if (name == "GetGroupProperties") {
        GVariant *ids = nullptr, *propertyNames = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &propertyNames);
        const Names names(propertyNames);
        g_variant_unref(propertyNames);
        // An empty request is expanded to 0 up to and including the entry count, so with 7 entries
        // it covers 8 ids, the root among them.
        std::vector<int> wanted;
        GVariantIter iter;
        g_variant_iter_init(&iter, ids);
        for (gint32 id = 0; g_variant_iter_next(&iter, "i", &id);)
            wanted.push_back(id);
        g_variant_unref(ids);
        // No ids asks for every entry.
        if (wanted.empty())
            for (std::size_t i = 0; i <= entries_.size(); ++i)
                wanted.push_back(static_cast<int>(i));
        refresh();
        GVariantBuilder result;
        g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
        // Unknown ids are left out of the result here, where GetLayout and GetProperty answer with
        // an error.
        for (const int id : wanted)
            if (id == 0 || entry(id)) g_variant_builder_add(&result, "(i@a{sv})", id, properties(id, names));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const char* property = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property);
        if (id != 0 && !entry(id)) {
            unknownID(invocation, id);
            return;
        }
        refresh();
        // Restricted to one name, so the dictionary holds at most that property. It is empty when
        // the entry lacks it, for example toggle-state on an entry without a check mark, and the
        // lookup then gives null.
        GVariant* all = properties(id, Names(std::string(property)));
        GVariant* value = g_variant_lookup_value(all, property, nullptr);
        // The dictionary is still floating, so it is sunk before being released. The value found
        // has its own reference and outlives it.
        g_variant_unref(g_variant_ref_sink(all));
        if (!value) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "menu entry %d has no property %s", id, property);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (name == "Event") {
        gint32 id = 0;
        const char* eventID = nullptr;
        g_variant_get(parameters, "(i&svu)", &id, &eventID, nullptr, nullptr);
        if (!event(id, eventID)) {
            unknownID(invocation, id);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint32 id = 0;
        const char* eventID = nullptr;
        // Events are carried out in order, and an unknown id is only collected: for 3 and 99 in a
        // menu of 7, entry 3 still gets its event and 99 is reported back.
        while (g_variant_iter_next(events, "(i&svu)", &id, &eventID, nullptr, nullptr))
            if (!event(id, eventID)) g_variant_builder_add(&errors, "i", id);
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    } else if (name == "AboutToShow") {
        gint32 id = 0;
        g_variant_get(parameters, "(i)", &id);
        if (id != 0 && !entry(id)) {
            unknownID(invocation, id);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", refresh()));
    } else if (name == "AboutToShowGroup") {
        GVariantIter* ids = nullptr;
        g_variant_get(parameters, "(ai)", &ids);
        // Asked once, before the loop: a second refresh() would find the marks already stored and
        // report no change for the remaining ids. When any mark changed, every known id in the
        // request is listed as needing an update.
        const bool changed = refresh();
        GVariantBuilder updates, errors;
        g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        for (gint32 id = 0; g_variant_iter_next(ids, "i", &id);) {
            if (id != 0 && !entry(id))
                g_variant_builder_add(&errors, "i", id);
            else if (changed)
                g_variant_builder_add(&updates, "i", id);
        }
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
    } else {
        // GDBus itself turns away methods the XML does not declare, so this answers for one that
        // is declared there but has no branch above.
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
    }
}

// Answers with constants, so the object is not needed. GDBus takes over the returned value, and a
// null return must come with the error set.
GVariant* DBusMenu::property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                             GError** error, gpointer) {
    const std::string_view property = name;
    if (property == "Version") return g_variant_new_uint32(protocolVersion);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

} // namespace korvel
