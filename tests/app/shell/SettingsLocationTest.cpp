#include "app/shell/SettingsLocation.h"

#include "tests/app/shell/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using SettingsLocation::Environment;

class SettingsLocationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(temp.path().empty()); }
    std::string at(const char* relative) const { return (temp.path() / relative).string(); }
    TempFolder temp;
};

TEST_F(SettingsLocationTest, ConfigHomeWinsOverHomeAndTheFolderIsCreatedWithItsParents) {
    struct Case {
        const char* what;
        std::optional<std::string> xdgConfigHome, home;
        const char* expected; // relative to the temporary folder
    } cases[] = {
        {"XDG_CONFIG_HOME set", at("cfg/deeper"), at("home1"), "cfg/deeper/korvel/config.json"},
        {"XDG_CONFIG_HOME unset", std::nullopt, at("home2"), "home2/.config/korvel/config.json"},
        {"XDG_CONFIG_HOME empty", std::string(), at("home3"), "home3/.config/korvel/config.json"},
        {"XDG_CONFIG_HOME relative is ignored", std::string("relative/cfg"), at("home4"),
         "home4/.config/korvel/config.json"},
        {"XDG_CONFIG_HOME with a trailing slash", at("cfg5/"), std::nullopt, "cfg5/korvel/config.json"},
    };
    for (const Case& c : cases) {
        const auto url = SettingsLocation::url(Environment{c.xdgConfigHome, c.home});
        ASSERT_TRUE(url) << c.what;
        EXPECT_EQ(url->lexically_normal(), (temp.path() / c.expected).lexically_normal()) << c.what;
        EXPECT_TRUE(fs::is_directory(url->parent_path())) << c.what;
        EXPECT_FALSE(fs::exists(*url)) << c.what << ": only the folder is made";
    }
    EXPECT_FALSE(fs::exists("relative")) << "nothing is created relative to the working folder";
}

TEST_F(SettingsLocationTest, NoUsableHomeGivesNoLocation) {
    const Environment cases[] = {
        {std::nullopt, std::nullopt},
        {std::string(), std::string()},
        {std::string("cfg"), std::string("home")},
    };
    for (const Environment& e : cases)
        EXPECT_EQ(SettingsLocation::url(e), std::nullopt);
}

TEST_F(SettingsLocationTest, AFolderThatCannotBeCreatedIsIgnored) {
    std::ofstream(at("file")) << "in the way";
    const auto url = SettingsLocation::url(Environment{at("file/cfg"), std::nullopt});
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, temp.path() / "file/cfg/korvel/config.json");
    EXPECT_FALSE(fs::exists(url->parent_path()));
}

TEST_F(SettingsLocationTest, AnExistingFolderIsKept) {
    fs::create_directories(temp.path() / "cfg/korvel");
    std::ofstream(at("cfg/korvel/config.json")) << "{}";
    const auto url = SettingsLocation::url(Environment{at("cfg"), std::nullopt});
    ASSERT_TRUE(url);
    EXPECT_TRUE(fs::exists(*url));
}

// The one test that touches the process environment; it puts back what it found.
TEST_F(SettingsLocationTest, CurrentReadsTheProcessEnvironment) {
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto xdg = saved("XDG_CONFIG_HOME"), home = saved("HOME");
    setenv("XDG_CONFIG_HOME", at("x").c_str(), 1);
    setenv("HOME", at("h").c_str(), 1);
    const Environment e = Environment::current();
    EXPECT_EQ(e.xdgConfigHome, at("x"));
    EXPECT_EQ(e.home, at("h"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Environment::current().xdgConfigHome, std::nullopt);
    setenv("HOME", "relative", 1);
    EXPECT_NE(Environment::current().home, "relative")
        << "a relative HOME falls back to the account's folder";
    for (const auto& [name, value] : {std::pair{"XDG_CONFIG_HOME", xdg}, {"HOME", home}}) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
}

} // namespace
} // namespace korvel
