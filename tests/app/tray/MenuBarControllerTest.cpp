// The status item as a tray sees it: registered with the tray, its properties and menu read and
// its entries chosen over a private session bus; the actions run on the main thread only.

#include "tests/app/tray/TrayFixture.h"

#include <fmt/format.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace korvel::test;

// Plays the tray and the main thread around a controller: `host` reads the item and clicks its
// entries over the bus, while the test decides when posted work runs. A typical test starts the
// watcher, makes a controller, gets the item's name from shown(), finds an entry's id by its label
// and clicks it. The click alone must leave `calls` empty; commands and the quit appear there
// after mainThread.runPosted(), which is how the tests tell the threads apart. Files and `calls`
// outlast a controller within one test, so loops over cases reset what they depend on.
class MenuBarControllerTest : public TrayFixture {};

// A text property of `type` ("s", or "o" for an object path); "(absent)" when missing or of another type.
std::string textProperty(GVariant* properties, const char* name, const char* type) {
    // The lookup gives null for a missing name and for a value of another type alike. The text
    // belongs to the variant and is copied into the returned string before `value` lets go of it.
    Variant value = own(g_variant_lookup_value(properties, name, G_VARIANT_TYPE(type)));
    return value ? g_variant_get_string(value.get(), nullptr) : "(absent)";
}

TEST(MenuBarTitle, VersionBetweenTheNameAndTheStateWithOnlyTheEndsTrimmed) {
    EXPECT_EQ(MenuBarController::title("1.2.3"), "Korvel 1.2.3 · running");
    // With no version, the spaces on both sides of it remain, hence the two in a row; trimming
    // does not reach the middle.
    EXPECT_EQ(MenuBarController::title(""), "Korvel  · running");
}

TEST_F(MenuBarControllerTest, TheTrayGetsTheItemWithItsIconAndMenu) {
    ASSERT_TRUE(host.startWatcher());
    auto menu = controller(bus.address());
    const std::string item = shown(*menu);
    // The controller runs inside the test's process, so the name carries the test's own pid. What
    // follows the last dash is left open.
    EXPECT_TRUE(item.starts_with(fmt::format("org.kde.StatusNotifierItem-{}-", getpid()))) << item;
    EXPECT_EQ(host.registrations.size(), 1u);

    Variant properties = host.itemProperties(item);
    ASSERT_TRUE(properties);
    struct Case {
        const char *name, *value, *type;
    } texts[] = {
        {"Id", "korvel", "s"},     {"Title", "Korvel", "s"},    {"Category", "ApplicationStatus", "s"},
        {"Status", "Active", "s"}, {"IconName", "korvel", "s"}, {"Menu", "/MenuBar", "o"}};
    for (const Case& c : texts)
        EXPECT_EQ(textProperty(properties.get(), c.name, c.type), c.value) << c.name;
    gboolean itemIsMenu = FALSE;
    // Tells the tray that the item offers nothing but its menu, so that an ordinary click opens
    // it.
    EXPECT_TRUE(g_variant_lookup(properties.get(), "ItemIsMenu", "b", &itemIsMenu) && itemIsMenu);
    const char *toolTipIcon = nullptr, *toolTipTitle = nullptr, *toolTipText = nullptr;
    // "&s" borrows the strings from `properties`, which must outlive the three pointers. The null
    // skips the pixmaps inside the tool tip.
    ASSERT_TRUE(g_variant_lookup(properties.get(), "ToolTip", "(&s@a(iiay)&s&s)", &toolTipIcon, nullptr,
                                 &toolTipTitle, &toolTipText));
    EXPECT_STREQ(toolTipTitle, "Korvel");

    // Pixels for trays that cannot find the icon by name: square, whole, one of them tray-sized.
    Variant pixmaps = own(g_variant_lookup_value(properties.get(), "IconPixmap", G_VARIANT_TYPE("a(iiay)")));
    ASSERT_TRUE(pixmaps);
    bool traySized = false;
    for (std::size_t i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
        gint32 width = 0, height = 0;
        GVariant* bytes = nullptr;
        // "@ay" hands over a reference of its own, which the loop has to release by hand.
        g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &width, &height, &bytes);
        EXPECT_EQ(width, height);
        // Four bytes a pixel: an icon 22 wide needs 22 * 22 * 4 = 1936. The cast comes first so
        // that the product is not computed in 32 bits.
        EXPECT_EQ(g_variant_n_children(bytes), static_cast<std::size_t>(width) * height * 4) << width;
        traySized = traySized || width == 22;
        g_variant_unref(bytes);
    }
    EXPECT_TRUE(traySized);

    Variant layout = host.menuLayout(item);
    ASSERT_TRUE(layout);
    // The sixth value is the toggle state: -1 means that the entry has none, 0 that its mark is
    // off. The first entry is a disabled title.
    const std::vector<ShownEntry> expected = {
        {1, "", "Korvel 1.2.3 · running", false, "", -1, "", 0},
        {2, "separator", "", true, "", -1, "", 0},
        {3, "", "Start at login", true, "checkmark", 0, "", 0},
        {4, "", "Open user guide", true, "", -1, "", 0},
        {5, "", "Buy me a coffee", true, "", -1, "", 0},
        {6, "separator", "", true, "", -1, "", 0},
        {7, "", "Quit Korvel", true, "", -1, "Control+q", 0},
    };
    EXPECT_EQ(shownEntries(layout.get()), expected);
    // A registration that succeeds logs nothing; the info line is kept for a missing bus or tray.
    EXPECT_TRUE(statusItemInfo().empty()) << readFile(logFile());
}

TEST_F(MenuBarControllerTest, EachEntryActsOnTheMainThreadOnly) {
    ASSERT_TRUE(host.startWatcher());
    // The guide opens as a local file when it is installed and from the web otherwise. The last
    // case clicks the disabled title, which must do nothing even when a tray sends the click.
    struct Case {
        const char* entry;
        bool guideInstalled;
        std::string donationURL;
        Calls expected;
    } cases[] = {
        {"Open user guide", false, "https://example.org/coffee", {{"xdg-open", "https://example.org/guide"}}},
        {"Open user guide", true, "https://example.org/coffee", {{"xdg-open", guide().string()}}},
        {"Buy me a coffee",
         false,
         "https://example.org/coffee",
         {{"xdg-open", "https://example.org/coffee"}}},
        // A build set to an address that is not a web page opens nothing.
        {"Buy me a coffee", false, "file:///etc/passwd", {}},
        {"Korvel 1.2.3 · running", false, "https://example.org/coffee", {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        donationURL = c.donationURL;
        fs::remove(guide());
        if (c.guideInstalled) std::ofstream(guide()) << "# korvel\n";
        auto menu = controller(bus.address());
        const std::string item = shown(*menu);
        Variant layout = host.menuLayout(item);
        const int id = idOf(layout.get(), c.entry);
        // idOf gives 0 when no label matches, and 0 is also the id of the menu's root, so the
        // click must not go ahead with it.
        ASSERT_NE(id, 0) << c.entry;

        ASSERT_TRUE(host.click(item, id)) << c.entry;
        EXPECT_TRUE(calls.empty()) << c.entry << ": the tray's thread acted itself";
        mainThread.runPosted();
        EXPECT_EQ(calls, c.expected) << c.entry;
    }
}

TEST_F(MenuBarControllerTest, StartAtLoginInstallsThenRemovesTheServiceAndTheCheckMarkFollows) {
    ASSERT_TRUE(host.startWatcher());
    auto menu = controller(bus.address());
    const std::string item = shown(*menu);
    // The id is read once and used for both steps, so it has to stay the same while the mark
    // changes.
    const int login = idOf(host.menuLayout(item).get(), "Start at login");

    // The order of the commands counts: systemd must reload before it can enable a new unit, and a
    // unit is disabled before the reload that forgets it. The second step undoes the first on the
    // same controller.
    struct Step {
        Calls expected;
        bool installed;
    } steps[] = {{{reloadUnits, enableUnit}, true}, {{disableUnit, reloadUnits}, false}};
    for (const Step& step : steps) {
        calls.clear();
        // Counted before the click, so that an update arriving before the wait begins is not
        // missed.
        const std::size_t updates = host.propertiesUpdates.size();
        ASSERT_TRUE(host.click(item, login));
        EXPECT_EQ(mainThread.runPosted(), 1);
        EXPECT_EQ(calls, step.expected);
        EXPECT_EQ(fs::exists(unit()), step.installed);
        if (step.installed) {
            EXPECT_NE(readFile(unit()).find(std::string("ExecStart=\"") + executable + "\""),
                      std::string::npos);
        }

        // The tray is told of the new mark without asking, and reads it back the same.
        host.waitUntil([&] { return host.propertiesUpdates.size() > updates; });
        // The signal's first part lists the entries with changed properties, and only the login
        // entry may be in it.
        Variant updated = own(g_variant_get_child_value(host.propertiesUpdates.back().get(), 0));
        ASSERT_EQ(g_variant_n_children(updated.get()), 1u);
        // Starting from -1 keeps a state that was never filled in apart from both real ones, 0 and
        // 1.
        gint32 id = 0, state = -1;
        GVariant* properties = nullptr;
        g_variant_get_child(updated.get(), 0, "(i@a{sv})", &id, &properties);
        Variant changed = own(properties);
        EXPECT_EQ(id, login);
        EXPECT_TRUE(g_variant_lookup(changed.get(), "toggle-state", "i", &state));
        EXPECT_EQ(state, step.installed ? 1 : 0);
        // Index 2 is the third entry, "Start at login".
        EXPECT_EQ(shownEntries(host.menuLayout(item).get())[2].toggleState, step.installed ? 1 : 0);
    }
}

TEST_F(MenuBarControllerTest, TheCheckMarkFollowsAUnitWrittenBehindItsBackWhenTheMenuOpens) {
    ASSERT_TRUE(host.startWatcher());
    auto menu = controller(bus.address());
    const std::string item = shown(*menu);
    // As `korvel --install-launch-agent` from a shell would leave it.
    fs::create_directories(unit().parent_path());
    std::ofstream(unit()) << "[Service]\n";

    const auto aboutToShow = [&] {
        Variant reply =
            host.call(item, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0));
        gboolean needUpdate = FALSE;
        if (reply) g_variant_get(reply.get(), "(b)", &needUpdate);
        return needUpdate != FALSE;
    };
    // The first call notices the unit and reports a change; by the second the menu has taken it
    // in, so there is nothing new to report.
    EXPECT_TRUE(aboutToShow()) << "the menu has changed since it was read";
    EXPECT_FALSE(aboutToShow());
    EXPECT_EQ(shownEntries(host.menuLayout(item).get())[2].toggleState, 1);
    // Following the file only moves the mark; it must not run systemctl.
    EXPECT_TRUE(calls.empty());
}

TEST_F(MenuBarControllerTest, QuitStopsTheServiceInstanceWhenThereIsOneThenEndsTheProcess) {
    ASSERT_TRUE(host.startWatcher());
    // The stop must come before the quit. Without a unit there is no service to stop, and the quit
    // stands alone.
    struct Case {
        bool installed;
        Calls expected;
    } cases[] = {{true, {stopUnit, quitCalled}}, {false, {quitCalled}}};
    for (const Case& c : cases) {
        calls.clear();
        // Removes the folder with whatever the case before left in it, so that only `installed`
        // decides whether there is a unit.
        fs::remove_all(unit().parent_path());
        if (c.installed) {
            fs::create_directories(unit().parent_path());
            std::ofstream(unit()) << "[Service]\n";
        }
        auto menu = controller(bus.address());
        const std::string item = shown(*menu);
        ASSERT_TRUE(host.click(item, idOf(host.menuLayout(item).get(), "Quit Korvel")));
        EXPECT_TRUE(calls.empty());
        mainThread.runPosted();
        EXPECT_EQ(calls, c.expected) << c.installed;
    }
}

TEST_F(MenuBarControllerTest, WithoutASessionBusOrATrayTheProgramRunsOnAfterOneInfoLine) {
    struct Case {
        const char* what;
        std::optional<std::string> sessionBus;
        StatusNotifierItem::Outcome outcome;
    } cases[] = {
        {"no bus", std::nullopt, StatusNotifierItem::Outcome::noSessionBus},
        {"a bus that is not there", "unix:path=" + (temp.path() / "no-bus").string(),
         StatusNotifierItem::Outcome::noSessionBus},
        {"a bus without a tray", bus.address(), StatusNotifierItem::Outcome::noTrayHost},
    };
    for (const Case& c : cases) {
        // A fresh log for each case makes the count of one line below belong to that case alone.
        restartLog();
        auto menu = controller(c.sessionBus);
        EXPECT_EQ(menu->install(), c.outcome) << c.what;
        EXPECT_EQ(statusItemInfo().size(), 1u) << c.what << "\n" << readFile(logFile());
        // The menu's actions stand without an item.
        menu->toggleLogin();
        // Called directly on the test's thread, the toggle has acted by the time it returns, with
        // no posted work to run.
        EXPECT_TRUE(fs::exists(unit())) << c.what;
        // The second toggle takes the unit away again, so that the next case starts without one.
        menu->toggleLogin();
    }
    EXPECT_TRUE(host.registrations.empty());
}

TEST_F(MenuBarControllerTest, ATrayThatStartsLaterOrStartsAgainIsGivenTheItem) {
    auto menu = controller(bus.address());
    EXPECT_EQ(menu->install(), StatusNotifierItem::Outcome::noTrayHost);
    ASSERT_TRUE(host.startWatcher());
    // The registration arrives over the bus some time after the watcher starts, so it is waited
    // for. install() is not called again: the controller has to notice the tray by itself.
    host.waitUntil([&] { return host.registrations.size() == 1; });
    // The tray crashes and comes back: it has forgotten every item.
    ASSERT_TRUE(host.stopWatcher());
    ASSERT_TRUE(host.startWatcher());
    // The list keeps the registration from before the crash, so two entries mean one for each
    // start of the tray.
    host.waitUntil([&] { return host.registrations.size() == 2; });
    EXPECT_EQ(host.registrations[0], host.registrations[1]);
    // The item must still answer with its full menu after the restart, not merely be registered.
    EXPECT_EQ(shownEntries(host.menuLayout(host.registrations[1]).get()).size(), 7u);
}

} // namespace
} // namespace korvel
