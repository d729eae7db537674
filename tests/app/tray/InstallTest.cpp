// The installation as `cmake --install` and the Debian package lay it out: every file in its
// place and naming the installed program, the package's control data and maintainer scripts,
// and the package installed into a separate root with dpkg.

#include "tests/app/shell/TempFolder.h"
#include "tests/app/tray/Process.h"
#include "tests/app/tray/TrayFixture.h"

#include <gio/gio.h>
#include <set>
#include <sys/stat.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace korvel::test;

// Runs cmake, cpack, dpkg and dpkg-deb as child processes and judges the files they leave in
// temporary folders. The plain install and the unpacked package both pass through
// expectInstallation, so one list of files and one set of text checks hold for the two routes. The
// DebianPackage tests share a single .deb, built by the suite's set-up and kept in static members;
// when none came out, each of them stops before its body. The program's path is handed on in two
// forms, bare and quoted, because they differ by more than the quotes once a prefix holds a
// percent sign.
const std::string source = KORVEL_SOURCE_DIR;
const std::string program = "korvel";

// The installed files, relative to the prefix.
const std::set<std::string> installedFiles = {
    "bin/korvel",
    "lib/udev/rules.d/70-korvel-push3.rules",
    "lib/systemd/user/korvel.service",
    "share/applications/korvel.desktop",
    "share/icons/hicolor/scalable/apps/korvel.svg",
    "share/doc/korvel/guide.md",
    "share/doc/korvel/images/audio.png",
    "share/doc/korvel/images/device.png",
    "share/doc/korvel/images/mix.png",
    "share/doc/korvel/images/not-responding.png",
    "share/doc/korvel/images/overview.png",
    "share/doc/korvel/images/scale.png",
    "share/doc/korvel/images/setup.png",
    "share/doc/korvel/images/user.png",
};

// Folders are left out, so an empty one left behind does not show. A root that does not exist
// gives the empty set instead of the exception the iterator would throw, so the check after a
// removal passes whether or not usr itself is gone.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

// The value of the first line "key=…" of a desktop entry or unit.
std::string value(const std::string& text, const std::string& key) {
    // Containing the key is not enough: "TryExec=/usr/bin/korvel" also contains "Exec=", and only
    // the test on the start of the line keeps it from being taken for Exec.
    const auto lines = linesWith(text, key + "=");
    for (const std::string& line : lines)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    // A key that is present with nothing after the equals sign gives "" instead, so the two cases
    // stay apart in a failure message.
    return "(absent)";
}

// The name of the document element when `text` is well-formed XML; empty otherwise.
std::string rootElement(const std::string& text) {
    std::string root;
    GMarkupParser parser{};
    // A lambda can serve as a C callback only without captures, so the result travels through the
    // user-data pointer, which is `&root`. Later elements find the string filled and leave it
    // alone.
    parser.start_element = [](GMarkupParseContext*, const gchar* name, const gchar**, const gchar**,
                              gpointer found, GError**) {
        auto& first = *static_cast<std::string*>(found);
        if (first.empty()) first = name;
    };
    GMarkupParseContext* context =
        g_markup_parse_context_new(&parser, G_MARKUP_IGNORE_QUALIFIED, &root, nullptr);
    // GMarkup takes no XML declaration or comments before the root: skip to the element.
    const std::string body = text.substr(text.find("<svg"));
    // Both calls are needed. Parsing reports errors in the text it has seen, while the closing
    // call reports elements still open: a file cut off after "<svg><g>" passes the first and fails
    // the second.
    const bool parsed =
        g_markup_parse_context_parse(context, body.c_str(), static_cast<gssize>(body.size()), nullptr) &&
        g_markup_parse_context_end_parse(context, nullptr);
    g_markup_parse_context_free(context);
    // The name is set as soon as the first element opens, so it is given only when the rest parsed
    // as well.
    return parsed ? root : std::string();
}

// All three execute bits must be set: 0755 & 0111 is 0111, while 0744 leaves 0100 and fails. A
// missing file makes stat fail and counts as not executable.
bool isExecutableByAll(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & 0111) == 0111;
}

// The checks every installation passes: `root` holds the prefix's files, which name `installed`.
void expectInstallation(const fs::path& root, const std::string& installed, const std::string& quoted) {
    // Comparing whole sets catches a file too many as well as a missing one; a newly installed
    // file has to be added to the list above.
    EXPECT_EQ(filesUnder(root), installedFiles) << root;
    EXPECT_TRUE(isExecutableByAll(root / "bin/korvel"));
    // The rules are expected byte for byte as in the source tree, unlike the desktop entry and the
    // unit, which carry the installed path.
    EXPECT_EQ(readFile(root / "lib/udev/rules.d/70-korvel-push3.rules"),
              readFile(source + "/packaging/udev/70-korvel-push3.rules"));
    const std::string icon = readFile(root / "share/icons/hicolor/scalable/apps/korvel.svg");
    EXPECT_EQ(rootElement(icon), "svg");

    const fs::path entry = root / "share/applications/korvel.desktop";
    const std::string desktop = readFile(entry);
    EXPECT_EQ(value(desktop, "Exec"), "env KORVEL_LAUNCHED_FROM=desktop " + quoted) << desktop;
    // TryExec is a plain file name and not a command line, so it takes the path without quotes and
    // with a percent sign left single.
    EXPECT_EQ(value(desktop, "TryExec"), installed);
    EXPECT_EQ(value(desktop, "Icon"), "korvel");
    // run() gives status 127 when a program cannot be started, so a machine without
    // desktop-file-validate fails here too.
    const Ended valid = run({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;

    const std::string unit = readFile(root / "lib/systemd/user/korvel.service");
    // The single percent sign in "%h" is meant for systemd, which puts the home folder there; a
    // percent sign in the program's own path arrives doubled in `quoted`.
    EXPECT_EQ(value(unit, "ExecStart"), quoted + " --log \"%h/.local/state/korvel/korvel.log\"") << unit;
    EXPECT_EQ(value(unit, "Restart"), "always");
    EXPECT_EQ(value(unit, "WantedBy"), "default.target");
}

TEST(Install, EveryFileInItsPlaceNamingTheInstalledProgram) {
    TempFolder temp;
    // Entries and units read a percent sign as the start of a code, so the quoted form doubles it:
    // "100%" in the prefix becomes "100%%", while the folder on disk and TryExec keep one. The
    // space is what makes the quotes necessary.
    const std::string spaced = (temp.path() / "my apps/100%").string();
    struct Case {
        const char* what;
        std::string prefix;
        std::optional<std::string> destDir;
        // With DESTDIR the two paths part: the files land in stage/usr, yet they must name
        // /usr/bin/korvel, where the program will finally be.
        fs::path root;         // where the prefix's files land
        std::string installed; // the program's path once installed
        std::string quoted;    // as desktop entries and units write it
    } cases[] = {
        {"a prefix", (temp.path() / "prefix").string(), std::nullopt, temp.path() / "prefix",
         (temp.path() / "prefix/bin/korvel").string(),
         "\"" + (temp.path() / "prefix/bin/korvel").string() + "\""},
        {"a staging folder", "/usr", (temp.path() / "stage").string(), temp.path() / "stage/usr",
         "/usr/bin/korvel", "\"/usr/bin/korvel\""},
        {"a prefix with a space and a percent sign", spaced, std::nullopt, spaced, spaced + "/bin/korvel",
         "\"" + (temp.path() / "my apps/100%%").string() + "/bin/korvel\""},
    };
    for (const Case& c : cases) {
        // env sets DESTDIR for this one child and leaves the test's own environment alone; without
        // a staging folder it simply starts cmake.
        std::vector<std::string> command = {"env"};
        if (c.destDir) command.push_back("DESTDIR=" + *c.destDir);
        command.insert(command.end(),
                       {KORVEL_CMAKE_COMMAND, "--install", KORVEL_BUILD_DIR, "--prefix", c.prefix});
        const Ended installed = run(command);
        ASSERT_EQ(installed.status, 0) << c.what << installed.out << installed.err;
        // Failures inside expectInstallation do not say which case they belong to; the trace adds
        // it.
        SCOPED_TRACE(c.what);
        expectInstallation(c.root, c.installed, c.quoted);
    }

    // A prefix that no desktop entry or unit could name is refused, not written wrongly.
    const Ended refused = run({KORVEL_CMAKE_COMMAND, "--install", KORVEL_BUILD_DIR, "--prefix",
                               (temp.path() / "a\"quote").string()});
    // The message is checked along with the status, so that an install failing for some other
    // reason does not pass for the refusal.
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("cannot name"), std::string::npos) << refused.err;
}

// The shared members are static because the suite's set-up runs before any fixture object exists.
// The tests only read the package and write to temporary folders of their own, so their order does
// not matter.
class DebianPackage : public ::testing::Test {
protected:
    // One package for the whole suite: CPack builds it in a few seconds.
    static void SetUpTestSuite() {
        folder = new TempFolder;
        const Ended built = run({KORVEL_CPACK_COMMAND, "-G", "DEB", "-B", folder->path().string(), "--config",
                                 std::string(KORVEL_BUILD_DIR) + "/CPackConfig.cmake"});
        // Nothing is asserted at this point; the output is kept so that SetUp can print it when no
        // package was made.
        buildOutput = built.out + built.err;
        for (const auto& entry : fs::directory_iterator(folder->path()))
            if (entry.path().extension() == ".deb") package = entry.path();
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(package.empty()) << buildOutput; }

    static std::string field(const char* name) {
        const Ended shown = run({"dpkg-deb", "--field", package.string(), name});
        std::string text = shown.out;
        // The line end is trimmed so that a value can be compared as it stands and joined into the
        // package's file name.
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    /// The packages the package depends on, by name.
    static std::set<std::string> dependencies() {
        std::set<std::string> names;
        std::istringstream list(field("Depends"));
        // Cuts each item down to its name: " libc6 (>= 2.34)" loses the leading space, then
        // everything from the next space on, and gives "libc6". A colon ends the name too, which
        // drops an architecture such as ":any". Of alternatives "a | b" the first is kept.
        for (std::string item; std::getline(list, item, ',');) {
            item.erase(0, item.find_first_not_of(' '));
            names.insert(item.substr(0, item.find_first_of(" :")));
        }
        return names;
    }

    static inline TempFolder* folder = nullptr;
    static inline fs::path package;
    static inline std::string buildOutput;
};

TEST_F(DebianPackage, ControlFieldsDeclareWhatTheProgramNeeds) {
    const Ended architecture = run({"dpkg", "--print-architecture"});
    struct Case {
        const char* name;
        std::string expected;
    } fields[] = {
        {"Package", "korvel"},
        {"Version", KORVEL_PROJECT_VERSION},
        {"Architecture", architecture.out.substr(0, architecture.out.find('\n'))},
        {"Section", "sound"},
        {"Recommends", "systemd, xdg-utils"},
    };
    for (const Case& f : fields)
        EXPECT_EQ(field(f.name), f.expected) << f.name;
    EXPECT_FALSE(field("Maintainer").empty());
    EXPECT_EQ(package.filename().string(),
              "korvel_" KORVEL_PROJECT_VERSION "_" + field("Architecture") + ".deb");

    // The libraries as dpkg-shlibdeps found them, and the faces the display draws with.
    const std::set<std::string> depends = dependencies();
    // Only presence is asked for, so further dependencies and the version bounds may change
    // without touching this list.
    for (const char* needed :
         {"libc6", "libstdc++6", "libglib2.0-0", "libasound2", "libusb-1.0-0", "libcairo2", "libpango-1.0-0",
          "libharfbuzz0b", "libfmt9", "fonts-inter", "fonts-dejavu-core"})
        EXPECT_TRUE(depends.count(needed)) << needed << " in " << field("Depends");
}

TEST_F(DebianPackage, ContentsAreTheInstallationUnderUsrOwnedByRoot) {
    const Ended listed = run({"dpkg-deb", "--contents", package.string()});
    ASSERT_EQ(listed.status, 0);
    std::set<std::string> files;
    // The listing looks like that of `ls -l`: the mode comes first, so a leading "d" marks a
    // folder, whose owner is checked but whose name is not collected. The 6 skips "./usr/",
    // turning "./usr/bin/korvel" into "bin/korvel". Ownership has to be read here, since files
    // unpacked by an ordinary user belong to that user.
    for (const std::string& line : linesWith(listed.out, "./")) {
        EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
        if (line.front() != 'd') files.insert(line.substr(line.find("./usr/") + 6));
    }
    EXPECT_EQ(files, installedFiles);

    TempFolder unpacked;
    ASSERT_EQ(run({"dpkg-deb", "--extract", package.string(), unpacked.path().string()}).status, 0);
    expectInstallation(unpacked.path() / "usr", "/usr/bin/korvel", "\"/usr/bin/korvel\"");
}

TEST_F(DebianPackage, MaintainerScriptsReloadUdevOnlyWhenItRuns) {
    TempFolder temp;
    const fs::path control = temp.path() / "control";
    ASSERT_EQ(run({"dpkg-deb", "--control", package.string(), control.string()}).status, 0);
    for (const char* script : {"postinst", "postrm"})
        EXPECT_TRUE(isExecutableByAll(control / script)) << script;

    // A udevadm that records what it is asked, with udev running or not.
    const fs::path tools = temp.path() / "tools", none = temp.path() / "none";
    fs::create_directories(tools);
    fs::create_directories(none);
    // Each call is recorded before the exit status is decided. For "control --ping" the first test
    // is false, so the status is that of the UDEV_RUNS test; any other call succeeds. The stream
    // is a temporary, closed at the end of the statement, so the script is complete before it is
    // run.
    std::ofstream(tools / "udevadm") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$CALLS\"\n"
                                        "[ \"$*\" != 'control --ping' ] || [ \"$UDEV_RUNS\" = yes ]\n";
    fs::permissions(tools / "udevadm", fs::perms::owner_all);
    const std::string reload = "control --ping\ncontrol --reload-rules\n";
    const std::string trigger = "trigger --action=change --subsystem-match=usb --attr-match=idVendor=2982\n";
    // `calls` is the entire record expected: a failed ping leaves the ping line alone, and an
    // empty text means that udevadm was not called at all.
    struct Case {
        const char* script;
        const char* argument;
        bool hasUdevadm, udevRuns, intoDPKGRoot;
        std::string calls;
    } cases[] = {
        {"postinst", "configure", true, true, false, reload + trigger},
        {"postinst", "configure", true, false, false, "control --ping\n"},
        {"postinst", "configure", false, false, false, ""},
        {"postinst", "configure", true, true, true, ""},
        {"postinst", "abort-upgrade", true, true, false, ""},
        {"postrm", "remove", true, true, false, reload},
        {"postrm", "purge", true, false, false, "control --ping\n"},
        {"postrm", "upgrade", true, true, false, ""},
    };
    for (const Case& c : cases) {
        const fs::path calls = temp.path() / "calls";
        fs::remove(calls);
        // PATH holds one folder of the test's own, so the scripts cannot find the machine's
        // udevadm by name.
        std::vector<std::string> environment = {"PATH=" + (c.hasUdevadm ? tools : none).string(),
                                                "CALLS=" + calls.string(),
                                                std::string("UDEV_RUNS=") + (c.udevRuns ? "yes" : "no")};
        // dpkg sets DPKG_ROOT when a script runs outside the root being installed into. The
        // running system's udev is then not the package's concern, and no call is expected.
        if (c.intoDPKGRoot) environment.push_back("DPKG_ROOT=" + temp.path().string());
        const Ended ran = run({"/bin/sh", (control / c.script).string(), c.argument}, &environment);
        EXPECT_EQ(ran.status, 0) << c.script << " " << c.argument << ran.err;
        EXPECT_EQ(readFile(calls), c.calls) << c.script << " " << c.argument << " udevadm " << c.hasUdevadm
                                            << " runs " << c.udevRuns << " root " << c.intoDPKGRoot;
    }
}

TEST_F(DebianPackage, InstallsWithDpkgWhereThisMachinesPackagesMeetItsDependencies) {
    TempFolder root;
    // With --root, dpkg looks for its database below the new root, so its folders and status file
    // are laid out by hand before the first run.
    const fs::path database = root.path() / "var/lib/dpkg";
    fs::create_directories(database / "info");
    fs::create_directories(database / "updates");
    // This machine's records of the packages depended on, so that each dependency must name a
    // package that exists, in a version that meets it.
    const std::set<std::string> depends = dependencies();
    std::istringstream records(readFile("/var/lib/dpkg/status"));
    std::ofstream status(database / "status");
    const auto keep = [&](const std::string& record) {
        // The 9 is the length of "Package: ". In "Package: libc6\n" the line end is at 14, so 14 -
        // 9 = 5 characters are taken.
        const std::string name =
            record.starts_with("Package: ") ? record.substr(9, record.find('\n') - 9) : "";
        // A package removed with its configuration kept still has a record, but with another
        // status. The line breaks around the text make it match a whole line.
        if (depends.count(name) && record.find("\nStatus: install ok installed\n") != std::string::npos)
            status << record << "\n";
    };
    std::string record;
    // A blank line ends a record. getline drops each line end, so it is put back to keep the
    // record's text as it was.
    for (std::string line; std::getline(records, line);) {
        if (line.empty()) {
            keep(record);
            record.clear();
        } else {
            record += line + "\n";
        }
    }
    // Takes the last record when no blank line follows it; otherwise `record` is empty, has no
    // status line and is dropped.
    keep(record);
    // Another process reads this file next, so the buffered text must be written out first.
    status.close();
    const std::string rootOption = "--root=" + root.path().string();
    // These options let an ordinary user install, run the maintainer scripts without chroot, and
    // keep the runs out of the machine's dpkg log.
    const std::vector<std::string> dpkg = {"dpkg", rootOption, "--force-not-root",
                                           "--force-script-chrootless", "--log=/dev/null"};

    auto command = dpkg;
    command.insert(command.end(), {"--install", package.string()});
    const Ended installed = run(command);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    EXPECT_NE(run({"dpkg", rootOption, "--status", "korvel"}).out.find("Status: install ok installed"),
              std::string::npos);
    for (const std::string& file : installedFiles)
        EXPECT_TRUE(fs::exists(root.path() / "usr" / file)) << file;

    // Starts again from the common options, since `command` still ends with the install arguments.
    command = dpkg;
    command.insert(command.end(), {"--remove", "korvel"});
    const Ended removed = run(command);
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_EQ(filesUnder(root.path() / "usr"), std::set<std::string>{});
}

} // namespace
} // namespace korvel
