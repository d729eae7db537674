// build/korvel run as a child process with a home in a temporary folder and a systemctl that
// only records what it is asked. The tests meet the child through its output pipes and its
// exit status; none of them waits on time.

#include "tests/app/shell/TempFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// Every test starts the real program with fork and execve. start() returns a Child holding the
// read ends of its pipes, waitForError() collects output until a line shows how far the program
// has come, the test may then send a signal, and finish() drains the pipes and reaps the process;
// run() joins start() and finish() for a program that ends by itself. The unit file, the record of
// systemctl calls and the logs outlive a single run, so later runs within a test build on what
// earlier ones left.
const std::string usageLines =
    "korvel [--verbose] [--midi-trace] [--snapshot out.png] [--log file] [--no-display] [--test-port]\n"
    "  [--install-launch-agent | --uninstall-launch-agent] [--network-midi]\n"
    "  Connects to the Push 3 (User Port + USB display) and exposes virtual ports to Logic:\n"
    "  \"Push3 MCU\" (Mackie Control), \"LPProMK3 DAW\" (Launchpad Pro MK3), \"Push 3 Keys\", \"Push 3 "
    "Commands\", "
    "\"Push 3 Clock\".\n";

// A file that cannot be opened reads as an empty string, so a missing one shows up as a failed
// comparison and not as an exception. Reading to end of file without asking for the size also
// suits /proc.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The texts only grow: what waitForError() has read stays in them, so finish() returns the output
// from the very beginning.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1; // read ends, -1 once at end of file
    std::string outText, errText;
};

struct Ended {
    int status; // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        home = temp.path() / "home";
        bin = temp.path() / "bin";
        fs::create_directory(home);
        fs::create_directory(bin);
        fs::create_directory(runtime);
        const fs::path systemctl = bin / "systemctl";
        // Each call appends its arguments as one line, so the record keeps the order of calls and
        // does not exist before the first. The temporary stream closes at the end of the
        // statement, which leaves the script complete before anything runs it.
        std::ofstream(systemctl) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$KORVEL_TEST_CALLS\"\n";
        // A newly created file has no execute permission, and without it the script could not be
        // run.
        fs::permissions(systemctl, fs::perms::owner_all);
    }

    fs::path unit() const { return home / ".config/systemd/user/korvel.service"; }
    fs::path calls() const { return temp.path() / "calls"; }

    // argumentZero changes only what the program sees as argv[0]; the file executed stays
    // KORVEL_EXECUTABLE. The environment is built from nothing, so the variables of whoever runs
    // the tests do not reach the child.
    Child start(const std::vector<std::string>& arguments, std::string argumentZero = KORVEL_EXECUTABLE,
                const std::vector<std::string>& moreEnvironment = {}) {
        std::vector<std::string> argvText = {argumentZero};
        argvText.insert(argvText.end(), arguments.begin(), arguments.end());
        std::vector<std::string> envText = {"HOME=" + home.string(), "PATH=" + searchPath,
                                            "KORVEL_TEST_CALLS=" + calls().string(),
                                            "XDG_RUNTIME_DIR=" + runtime.string()};
        envText.insert(envText.end(), moreEnvironment.begin(), moreEnvironment.end());
        // These pointers lead into the strings of argvText and envText, so both vectors must be
        // complete by now: growing one later could move its strings. Building them before the fork
        // leaves the child little but system calls to make.
        std::vector<char*> argv, envp;
        for (const auto& a : argvText)
            argv.push_back(const_cast<char*>(a.c_str()));
        for (const auto& e : envText)
            envp.push_back(const_cast<char*>(e.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);

        int out[2], err[2];
        // Close-on-exec drops the original pipe ends in the executed program, as well as the read
        // ends of a child started earlier. The copies dup2 makes do not carry the flag, so
        // standard output and error stay open.
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        Child child;
        child.pid = fork();
        if (child.pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            // A signal mask survives both fork and execve. Were SIGTERM blocked in the test
            // runner, the child would start with it blocked too and the signal tests could hang.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // Relative names among the arguments, and a relative argv[0], resolve from this
            // folder. _exit skips the exit handlers and stream buffers copied from the test
            // process; 126 and 127 tell a failed chdir from a failed execve.
            if (chdir(temp.path().c_str()) != 0) _exit(126);
            execve(KORVEL_EXECUTABLE, argv.data(), envp.data());
            _exit(127);
        }
        // As long as the parent held a write end, the pipe would never reach end of file and
        // finish() would wait forever.
        close(out[1]);
        close(err[1]);
        child.out = out[0];
        child.err = err[0];
        return child;
    }

    // Reads whatever either pipe has; false once both are at end of file.
    static bool readSome(Child& child) {
        // poll ignores a negative descriptor and reports no events for it, so a stream that has
        // ended can keep its place in the array.
        pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
        if (child.out < 0 && child.err < 0) return false;
        if (poll(fds, 2, -1) < 0) return errno == EINTR;
        // fd and text are references into the Child, so setting fd to -1 below is what marks the
        // stream as ended for the next call.
        struct Stream {
            int& fd;
            std::string& text;
            short events;
        } streams[] = {{child.out, child.outText, fds[0].revents},
                       {child.err, child.errText, fds[1].revents}};
        for (Stream& s : streams) {
            // An empty pipe whose writer is gone may report POLLHUP without POLLIN. It must still
            // be read to find the end of file, or the callers would loop without ever finishing.
            if (s.fd < 0 || !(s.events & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(s.fd, buffer, sizeof buffer);
            if (n > 0) {
                s.text.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(s.fd);
                s.fd = -1;
            }
        }
        // True even when this call closed the last pipe, so waitForError() searches the final text
        // once more before the next call returns false.
        return true;
    }

    // Reads until standard error holds `text`; false when the child closed it first.
    static bool waitForError(Child& child, std::string_view text) {
        // The whole text is searched each time, so a line split over two reads is found, and one
        // that has already arrived needs no reading.
        while (child.errText.find(text) == std::string::npos)
            if (!readSome(child)) return false;
        return true;
    }

    static Ended finish(Child& child) {
        // Draining comes before waitpid: a child blocked on a full pipe would never exit. Both
        // pipes are read together for the same reason.
        while (readSome(child)) {
        }
        int status = 0;
        while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Without WUNTRACED, waitpid reports only a child that has ended, so one that did not exit
        // was killed by a signal: SIGKILL, 9, gives 137.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return {code, child.outText, child.errText};
    }

    Ended run(const std::vector<std::string>& arguments, std::string argumentZero = KORVEL_EXECUTABLE) {
        Child child = start(arguments, std::move(argumentZero));
        return finish(child);
    }

    TempFolder temp;
    // Members are initialised in the order they are declared, so temp must stay above the paths
    // made from it.
    fs::path home, bin, runtime = temp.path() / "runtime";
    // The child's whole PATH, so the machine's own systemctl is not found. The scripts get by with
    // shell built-ins and an absolute /bin/sh. A test may change it before its next start.
    std::string searchPath = (temp.path() / "bin").string();
};

TEST_F(ProgramTest, HelpAndUnknownArgumentsEndAtOnceWithTheirStatus) {
    const std::string log = (temp.path() / "never.log").string();
    // Arguments act from left to right and the first that decides ends the program: help before
    // --bogus gives 0, --bogus before help gives 2.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--help"}, 0, usageLines, ""},
        {{"-h", "--bogus"}, 0, usageLines, ""},
        {{"--bogus", "--help"}, 2, "", "unknown argument --bogus\n"},
        {{"-v", "--bogus"}, 2, "", "unknown argument --bogus\n"},
        {{"--log", log, "--bogus"}, 2, "", "unknown argument --bogus\n"},
    };
    for (const Case& c : cases) {
        const Ended ended = run(c.arguments);
        EXPECT_EQ(ended.status, c.status) << c.arguments[0];
        EXPECT_EQ(ended.out, c.out) << c.arguments[0];
        EXPECT_EQ(ended.err, c.err) << c.arguments[0];
    }
    EXPECT_FALSE(fs::exists(log)) << "an exiting option never opens the log";
}

TEST_F(ProgramTest, InstallingTheLaunchAgentActsAtOnceWithTheProgramsAbsolutePath) {
    // Started by a relative path with "..": the unit must name the program absolutely.
    const fs::path executable = fs::canonical(KORVEL_EXECUTABLE);
    // lexically_relative compares text alone, so both paths are made canonical first; a symbolic
    // link in either could otherwise give the wrong number of "..". The result holds from the
    // temporary folder, where start() puts the child.
    const fs::path relative = executable.lexically_relative(fs::canonical(temp.path()));
    ASSERT_TRUE(relative.string().starts_with("..")) << relative;

    // Status 0 shows that --bogus, after the install option, is never looked at. The "--log x"
    // before it is accepted but does not reach the unit, which names its own log under the home
    // folder.
    const Ended ended = run({"--log", "x", "--install-launch-agent", "--bogus"}, relative.string());
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.out, "installed and loaded " + unit().string() + " → " + executable.string() + "\n");
    EXPECT_EQ(ended.err, "");
    EXPECT_FALSE(fs::exists(temp.path() / "x")) << "the log file is never created";
    EXPECT_NE(readFile(unit()).find("ExecStart=\"" + executable.string() + "\" \"--log\" \"" + home.string() +
                                    "/.local/state/korvel/korvel.log\"\n"),
              std::string::npos)
        << readFile(unit());
    // The reload comes first because systemd has to read the new unit before it can enable it.
    EXPECT_EQ(readFile(calls()), "--user daemon-reload\n--user enable --now korvel.service\n");

    const Ended removed = run({"--uninstall-launch-agent"});
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.out, "removed " + unit().string() + "\n");
    EXPECT_FALSE(fs::exists(unit()));
    // The record still holds the two lines of the installation, since the script appends.
    EXPECT_EQ(readFile(calls()), "--user daemon-reload\n--user enable --now korvel.service\n"
                                 "--user disable --now korvel.service\n--user daemon-reload\n");
}

// systemctl as it answers where there is no user bus (over ssh, in a container, under su):
// the commands fail, say so and leave no unit that starts at the next login.
TEST_F(ProgramTest, ASystemctlThatCannotReachTheBusFailsBothCommands) {
    // Opening the existing script truncates it but keeps its permissions, so it stays executable.
    std::ofstream(bin / "systemctl") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$KORVEL_TEST_CALLS\"\n"
                                        "echo 'Failed to connect to bus: No medium found' >&2\nexit 1\n";
    const Ended installed = run({"--install-launch-agent"});
    EXPECT_EQ(installed.status, 1);
    EXPECT_EQ(installed.out, "");
    EXPECT_EQ(installed.err, "Failed to connect to bus: No medium found\n"
                             "Failed to connect to bus: No medium found\n"
                             "could not install the launch agent: systemctl --user daemon-reload failed (exit "
                             "status 1); nothing of it is left\n");
    EXPECT_FALSE(fs::exists(unit()));

    // A unit enabled while there was a bus, removed while there is none.
    fs::create_directories(unit().parent_path() / "default.target.wants");
    std::ofstream(unit()) << "[Service]\n";
    // This link is what enabling a unit leaves behind. The failing systemctl will not remove it,
    // so the program has to.
    fs::create_symlink(unit(), unit().parent_path() / "default.target.wants/korvel.service");
    const Ended removed = run({"--uninstall-launch-agent"});
    EXPECT_EQ(removed.status, 1);
    EXPECT_EQ(removed.out, "removed " + unit().string() + "\n");
    EXPECT_NE(removed.err.find("could not remove the launch agent cleanly: systemctl --user disable --now "
                               "korvel.service failed (exit status 1); it no longer starts at login"),
              std::string::npos)
        << removed.err;
    EXPECT_FALSE(fs::exists(unit()));
    // is_symlink looks at the link itself. With the unit gone, exists() would follow a leftover
    // link to nothing and answer false.
    EXPECT_FALSE(fs::is_symlink(unit().parent_path() / "default.target.wants/korvel.service"));

    // This folder is never created, so no systemctl is found at all: "could not run", as opposed
    // to one that ran and failed.
    searchPath = (temp.path() / "empty").string();
    const Ended missing = run({"--install-launch-agent"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "could not install the launch agent: could not run systemctl --user daemon-reload; "
                           "nothing of it is left\n");
    EXPECT_FALSE(fs::exists(unit()));
}

TEST_F(ProgramTest, AUnitThatCannotBeWrittenEndsWithAnErrorStatus) {
    // fs::remove deletes a folder only when it is empty, as home still is here. A plain file in
    // its place stops folders being made below it even for root, which permission bits would not.
    fs::remove(home);
    std::ofstream(home) << "a file where the home folder should be";
    const Ended ended = run({"--install-launch-agent"});
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.out, "");
    EXPECT_NE(ended.err.find("could not create "), std::string::npos) << ended.err;
    EXPECT_FALSE(fs::exists(calls())) << "systemctl is not asked to load a unit that is not there";
}

TEST_F(ProgramTest, ATerminationSignalShutsTheProgramDownInOrderWithStatusZero) {
    const fs::path log = temp.path() / "korvel.log";
    std::ofstream(log) << "an old log, to be replaced\n";
    struct Case {
        int signal;
        std::vector<std::string> arguments;
        bool logs;
    } cases[] = {
        {SIGTERM, {"--log", log.string()}, true},
        {SIGINT, {}, false},
        {SIGHUP, {}, false}, // the terminal it was started from is closed
        {SIGTERM, {"--verbose", "--log"}, false}, // "--log" last: no log file, no complaint
    };
    for (const Case& c : cases) {
        Child child = start(c.arguments);
        // Signalling before this line could catch the program with the signal's default action
        // still in force, ending it with 143 for SIGTERM instead of 0.
        ASSERT_TRUE(waitForError(child, "INFO  korvel starting\n")) << child.errText;
        ASSERT_EQ(kill(child.pid, c.signal), 0);
        const Ended ended = finish(child);
        EXPECT_EQ(ended.status, 0) << c.signal;
        EXPECT_NE(ended.err.find("korvel starting\n"), std::string::npos);
        EXPECT_NE(ended.err.find("INFO  shutting down\n"), std::string::npos) << ended.err;
        // This machine may have neither a MIDI sequencer nor a JACK server: that one warning is
        // expected, no other.
        std::string err = ended.err;
        const std::string noSequencer = "WARN  MIDI: no MIDI service: cannot open the ALSA sequencer";
        // Only the first occurrence is cut out, so the same warning given twice fails the check
        // below.
        if (const auto at = err.find(noSequencer); at != std::string::npos) err.erase(at, noSequencer.size());
        EXPECT_EQ(err.find("WARN"), std::string::npos) << ended.err;
        EXPECT_EQ(ended.out, "");
        if (c.logs) {
            const std::string written = readFile(log);
            EXPECT_EQ(written.find("an old log"), std::string::npos) << "the log file is replaced";
            EXPECT_NE(written.find("INFO  korvel starting\n"), std::string::npos) << written;
            EXPECT_NE(written.find("INFO  shutting down\n"), std::string::npos) << written;
        }
    }
}

// Under transparent huge pages "always" any stack or arena with a page in use may come to be
// backed by 2 MiB; the program asks the kernel for none.
TEST_F(ProgramTest, TheRunningProgramTakesNoHugePages) {
    Child child = start({});
    ASSERT_TRUE(waitForError(child, "INFO  korvel starting\n")) << child.errText;
    // This has to be read before the signal, while the process still has its entry in /proc.
    const std::string status = readFile(fmt::format("/proc/{}/status", child.pid));
    EXPECT_NE(status.find("THP_enabled:\t0\n"), std::string::npos) << status;
    ASSERT_EQ(kill(child.pid, SIGTERM), 0);
    EXPECT_EQ(finish(child).status, 0);
}

TEST_F(ProgramTest, OneKorvelPerUserAndNoStaleLockAfterAKill) {
    const fs::path log = temp.path() / "korvel.log";
    Child first = start({"--log", log.string()});
    // Without this wait the second program might win the race for the lock.
    ASSERT_TRUE(waitForError(first, "INFO  korvel starting\n")) << first.errText;

    // A second one, even with the first one's log: it says so, there and on standard error,
    // and ends before it opens anything.
    const Ended second = run({"--log", log.string()});
    // execve keeps the process number, so the one fork returned is the one the program reports.
    const std::string refused = fmt::format(
        "WARN  korvel is already running (process {}); this one ends without touching the Push\n", first.pid);
    EXPECT_EQ(second.status, 3);
    EXPECT_TRUE(second.err.ends_with(refused)) << second.err;
    EXPECT_EQ(second.err.find("korvel starting"), std::string::npos) << second.err;
    // Both lines in one file show that the refused program added to the log without replacing it,
    // unlike a normal start.
    const std::string written = readFile(log);
    EXPECT_NE(written.find("INFO  korvel starting\n"), std::string::npos) << "the first one's log is kept";
    EXPECT_NE(written.find(refused), std::string::npos) << written;

    // SIGKILL cannot be caught, so the program gets no chance to tidy up. finish() then reaps it,
    // which makes certain it is gone before the third one starts.
    ASSERT_EQ(kill(first.pid, SIGKILL), 0);
    EXPECT_EQ(finish(first).status, 128 + SIGKILL);
    Child third = start({});
    ASSERT_TRUE(waitForError(third, "INFO  korvel starting\n")) << third.errText;
    ASSERT_EQ(kill(third.pid, SIGTERM), 0);
    const Ended ended = finish(third);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err.find("already running"), std::string::npos) << ended.err;
}

// The service's instance is told to stop, and a desktop start waits for it to let go. This
// systemctl does not wait for the stop, as one with --no-block would not.
TEST_F(ProgramTest, ADesktopStartTakesTheLockOnceTheServiceHasLetGo) {
    fs::create_directories(unit().parent_path());
    std::ofstream(unit()) << "[Service]\n";
    // For "--user stop korvel.service" the second word is stop, so the script signals the service
    // and returns 0 at once, whether or not the service has ended.
    std::ofstream(bin / "systemctl") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$KORVEL_TEST_CALLS\"\n"
                                        "[ \"$2\" = stop ] && kill -TERM \"$KORVEL_TEST_SERVICE\"\nexit 0\n";
    Child service = start({});
    ASSERT_TRUE(waitForError(service, "INFO  korvel starting\n")) << service.errText;

    Child desktop = start({"--no-display"}, KORVEL_EXECUTABLE,
                          {"KORVEL_LAUNCHED_FROM=desktop", "KORVEL_TEST_SERVICE=" + std::to_string(service.pid)});
    // The test sends the service no signal itself: this returns only because the desktop start had
    // systemctl stop it.
    const Ended serviceEnded = finish(service);
    EXPECT_EQ(serviceEnded.status, 0) << serviceEnded.err;
    EXPECT_NE(serviceEnded.err.find("INFO  shutting down\n"), std::string::npos) << serviceEnded.err;
    // Its status item is the desktop start's last step before the main loop.
    ASSERT_TRUE(waitForError(desktop, "INFO  status item: ")) << desktop.errText;
    ASSERT_EQ(kill(desktop.pid, SIGTERM), 0);
    const Ended ended = finish(desktop);
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err.find("already running"), std::string::npos) << ended.err;
    // Read after the desktop start has ended, so this also shows that it neither disabled the
    // service nor started it again on its way out.
    EXPECT_EQ(readFile(calls()), "--user stop korvel.service\n");
}

} // namespace
} // namespace korvel
