#include "app/shell/SettingsFile.h"

#include "tests/app/shell/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Settings changed() {
    Settings s;
    s.tempo = 133.5;
    s.padMode = "Session";
    s.input1GainDB = -12;
    s.trackColors = {{"Keys", 7}};
    return s;
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(temp.path().empty()); }
    fs::path file() const { return temp.path() / "config.json"; }
    TempFolder temp;
};

TEST_F(SettingsFileTest, WrittenSettingsReadBack) {
    ASSERT_TRUE(SettingsFile::write(file(), changed()));
    EXPECT_EQ(contents(file()), changed().toJSON().value());
    EXPECT_EQ(SettingsFile::read(file()), changed());
    EXPECT_EQ(entries(temp.path()), std::vector<std::string>{"config.json"}) << "no temporary file is left";
}

TEST_F(SettingsFileTest, WhatCannotBeReadIsAbsent) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"missing", [](const fs::path&) {}},
        {"empty", [](const fs::path& p) { put(p, ""); }},
        {"malformed", [](const fs::path& p) { put(p, "{\"ledBrightness\": 127,"); }},
        {"half a file", [](const fs::path& p) { put(p, Settings{}.toJSON()->substr(0, 100)); }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a FIFO (must not block)", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
        {"too large",
         [](const fs::path& p) {
             put(p, Settings{}.toJSON().value() + std::string(SettingsFile::maxBytes, ' '));
         }},
    };
    for (const Case& c : cases) {
        const fs::path path = temp.path() / c.what;
        c.make(path);
        EXPECT_EQ(SettingsFile::read(path), std::nullopt) << c.what;
    }
}

TEST_F(SettingsFileTest, ALargeButValidFileWithinTheLimitIsRead) {
    put(file(), changed().toJSON().value() + std::string(SettingsFile::maxBytes / 2, '\n'));
    EXPECT_EQ(SettingsFile::read(file()), changed());
}

// An in-place rewrite would change what a second link to the old file sees; a replacement
// by rename leaves the old file whole.
TEST_F(SettingsFileTest, WritingReplacesTheFileInsteadOfRewritingIt) {
    const std::string old = changed().toJSON().value() + std::string(500, ' ');
    put(file(), old);
    fs::create_hard_link(file(), temp.path() / "old-link");
    ASSERT_TRUE(SettingsFile::write(file(), Settings{}));
    EXPECT_EQ(contents(file()), Settings{}.toJSON().value());
    EXPECT_EQ(contents(temp.path() / "old-link"), old);
}

TEST_F(SettingsFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    Settings unwritable;
    unwritable.tempo = std::numeric_limits<double>::infinity();
    put(file(), "previous");

    EXPECT_FALSE(SettingsFile::write(file(), unwritable)) << "encoding fails";
    EXPECT_EQ(contents(file()), "previous");

    const fs::path folderInTheWay = temp.path() / "occupied";
    fs::create_directories(folderInTheWay / "inside");
    EXPECT_FALSE(SettingsFile::write(folderInTheWay, Settings{})) << "a folder cannot be replaced";
    EXPECT_TRUE(fs::is_directory(folderInTheWay / "inside"));

    EXPECT_FALSE(SettingsFile::write(temp.path() / "missing/config.json", Settings{})) << "no folder";
    EXPECT_EQ(entries(temp.path()), (std::vector<std::string>{"config.json", "occupied"}));
}

TEST_F(SettingsFileTest, ASaveClearsOldTemporariesOfKilledSavesButNothingElse) {
    const auto agedPut = [&](const std::string& name, std::chrono::seconds age) {
        put(temp.path() / name, "{\"half\": ");
        fs::last_write_time(temp.path() / name, fs::file_time_type::clock::now() - age);
    };
    agedPut(".config.json.a1B2c3", std::chrono::hours(30)); // a save killed yesterday
    agedPut(".config.json.x9Y8z7", std::chrono::seconds(5)); // perhaps a save still going on
    agedPut(".config.json.toolong", std::chrono::hours(30)); // not one of ours: seven letters
    agedPut(".other.json.a1B2c3", std::chrono::hours(30));
    agedPut("config.json.a1B2c3", std::chrono::hours(30));
    fs::create_directory(temp.path() / ".config.json.folder");
    fs::last_write_time(temp.path() / ".config.json.folder", fs::file_time_type::clock::now() - std::chrono::hours(30));

    ASSERT_TRUE(SettingsFile::write(file(), changed()));
    EXPECT_EQ(entries(temp.path()),
              (std::vector<std::string>{".config.json.folder", ".config.json.toolong", ".config.json.x9Y8z7",
                                        ".other.json.a1B2c3", "config.json", "config.json.a1B2c3"}));
    EXPECT_EQ(SettingsFile::read(file()), changed());
}

TEST_F(SettingsFileTest, AFolderThatIsNotWritableFailsTheWrite) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    const fs::path folder = temp.path() / "locked";
    fs::create_directory(folder);
    put(folder / "config.json", "previous");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(SettingsFile::write(folder / "config.json", Settings{}));
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(contents(folder / "config.json"), "previous");
}

} // namespace
} // namespace korvel
