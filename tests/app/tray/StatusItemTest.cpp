// Where the session bus is found, and the menu protocol's less common requests as trays make
// them: partial reads, groups, and ids that do not exist.

#include "tests/app/tray/TrayFixture.h"

#include <sys/socket.h>
#include <sys/un.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace korvel::test;

TEST(SessionBusAddress, TheVariableElseTheUserSessionsSocketElseNone) {
    TempFolder temp;
    const fs::path withBus = temp.path() / "with", withoutBus = temp.path() / "without";
    fs::create_directories(withBus);
    fs::create_directories(withoutBus);
    std::ofstream(withoutBus / "bus") << "a file, not a socket";
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (withBus / "bus").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        std::optional<std::string> variable, runtimeDir, expected;
    } cases[] = {
        {"unix:path=/run/user/1000/bus", withBus.string(), "unix:path=/run/user/1000/bus"},
        {std::nullopt, withBus.string(), "unix:path=" + socketPath},
        {"", withBus.string(), "unix:path=" + socketPath},
        {std::nullopt, withoutBus.string(), std::nullopt},
        {std::nullopt, "relative/dir", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusNotifierItem::sessionBusAddress({c.variable, c.runtimeDir}), c.expected)
            << c.variable.value_or("-") << " " << c.runtimeDir.value_or("-");
    close(listening);
}

class DBusMenuTest : public TrayFixture {
protected:
    void SetUp() override {
        TrayFixture::SetUp();
        ASSERT_TRUE(host.startWatcher());
        menu = controller(bus.address());
        item = shown(*menu);
    }

    Variant menuCall(const char* method, GVariant* parameters, std::string* error = nullptr) {
        return host.call(item, "/MenuBar", "com.canonical.dbusmenu", method, parameters, error);
    }
    static GVariant* names(std::initializer_list<const char*> list) {
        std::vector<const char*> v(list);
        return g_variant_new_strv(v.data(), static_cast<gssize>(v.size()));
    }

    std::unique_ptr<MenuBarController> menu;
    std::string item;
};

TEST_F(DBusMenuTest, PartsOfTheLayoutAndGroupsOfPropertiesAsAsked) {
    struct Case {
        gint32 parent, depth;
        std::vector<std::string> expected; // the node, then its children: "id label"
    } cases[] = {
        {0, 0, {"0 "}},
        {0,
         1,
         {"0 ", "1 Korvel 1.2.3 · running", "2 ", "3 Start at login", "4 Open user guide",
          "5 Buy me a coffee", "6 ", "7 Quit Korvel"}},
        {7, -1, {"7 Quit Korvel"}},
    };
    for (const Case& c : cases) {
        Variant reply = menuCall("GetLayout", g_variant_new("(ii@as)", c.parent, c.depth, names({"label"})));
        ASSERT_TRUE(reply) << c.parent;
        Variant layout = own(g_variant_get_child_value(reply.get(), 1));
        const ShownEntry node = shownEntry(layout.get());
        std::vector<std::string> seen = {std::to_string(node.id) + " " + node.label};
        for (const ShownEntry& e : shownEntries(layout.get())) {
            seen.push_back(std::to_string(e.id) + " " + e.label);
            EXPECT_EQ(e.toggleState, -1) << "only the label was asked for";
        }
        EXPECT_EQ(seen, c.expected) << c.parent << " " << c.depth;
    }

    const gint32 ids[] = {3, 42, 7};
    Variant group = menuCall(
        "GetGroupProperties",
        g_variant_new("(@ai@as)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids, 3, sizeof(gint32)),
                      names({"label", "toggle-state"})));
    ASSERT_TRUE(group);
    Variant properties = own(g_variant_get_child_value(group.get(), 0));
    ASSERT_EQ(g_variant_n_children(properties.get()), 2u) << "an unknown id is left out";
    gint32 id = 0, state = -1;
    const char* label = nullptr;
    GVariant* first = nullptr;
    g_variant_get_child(properties.get(), 0, "(i@a{sv})", &id, &first);
    Variant firstProperties = own(first);
    EXPECT_EQ(id, 3);
    EXPECT_TRUE(g_variant_lookup(firstProperties.get(), "label", "&s", &label));
    EXPECT_STREQ(label, "Start at login");
    EXPECT_TRUE(g_variant_lookup(firstProperties.get(), "toggle-state", "i", &state));
    EXPECT_EQ(state, 0);

    Variant quitLabel = menuCall("GetProperty", g_variant_new("(is)", 7, "label"));
    ASSERT_TRUE(quitLabel);
    Variant boxed = own(g_variant_get_child_value(quitLabel.get(), 0));
    Variant value = own(g_variant_get_variant(boxed.get()));
    EXPECT_STREQ(g_variant_get_string(value.get(), nullptr), "Quit Korvel");
}

TEST_F(DBusMenuTest, UnknownIDsAreRefusedAndNothingActs) {
    struct Case {
        const char* method;
        GVariant* parameters;
    } cases[] = {
        {"GetLayout", g_variant_new("(ii@as)", 42, -1, names({}))},
        {"GetProperty", g_variant_new("(is)", 42, "label")},
        {"GetProperty", g_variant_new("(is)", 2, "label")}, // a separator has no label
        {"Event", g_variant_new("(isvu)", 42, "clicked", g_variant_new_int32(0), 0u)},
        {"Event", g_variant_new("(isvu)", -1, "clicked", g_variant_new_int32(0), 0u)},
        {"AboutToShow", g_variant_new("(i)", 8)},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(menuCall(c.method, c.parameters, &error)) << c.method;
        EXPECT_NE(error.find("InvalidArgs"), std::string::npos) << c.method << ": " << error;
    }

    // In a group the known entries act and the unknown ones are named.
    Variant errors = menuCall(
        "EventGroup", g_variant_new_parsed("([(4, 'clicked', <0>, uint32 0), (42, 'clicked', <0>, 0), "
                                           "(5, 'hovered', <0>, 0)],)"));
    ASSERT_TRUE(errors);
    Variant unknown = own(g_variant_get_child_value(errors.get(), 0));
    ASSERT_EQ(g_variant_n_children(unknown.get()), 1u);
    gint32 id = 0;
    g_variant_get_child(unknown.get(), 0, "i", &id);
    EXPECT_EQ(id, 42);
    Variant shows = menuCall("AboutToShowGroup", g_variant_new_parsed("([0, 99],)"));
    ASSERT_TRUE(shows);
    gchar* printed = g_variant_print(shows.get(), FALSE);
    EXPECT_STREQ(printed, "([], [99])");
    g_free(printed);

    // The item's own methods do nothing: it is its menu.
    for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"})
        EXPECT_TRUE(host.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                              g_variant_new("(ii)", 10, 10)))
            << method;

    EXPECT_EQ(mainThread.runPosted(), 1) << "only the guide, chosen in the group";
    EXPECT_EQ(calls, (Calls{{"xdg-open", "https://example.org/guide"}}));
}

} // namespace
} // namespace korvel
