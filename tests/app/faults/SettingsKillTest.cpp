// A process killed outright while it saves its settings, over and over: whatever the moment, the
// file that is left reads as whole settings, the last ones saved or the ones being saved.

#include "app/shell/SettingsFile.h"
#include "tests/app/shell/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvel {
namespace {

constexpr int kills = 200;

// The saver, started on `path`, its standard output a pipe that carries one count per save.
class Saver {
public:
    explicit Saver(const std::filesystem::path& path) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string program = KORVEL_SETTINGS_SAVER;
        const std::string file = path.string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Saver() {
        kill();
        if (out_ >= 0) ::close(out_);
    }
    bool started() const { return pid_ > 0 && out_ >= 0; }

    /// Waits until `saves` more saves were reported; the last count reported, or absent when
    /// the saver ended first.
    std::optional<long> waitForSaves(int saves) {
        while (saves > 0) {
            char c;
            const ssize_t n = ::read(out_, &c, 1);
            if (n <= 0) return std::nullopt;
            saves -= take(c);
        }
        return last_;
    }
    /// After the kill: the count of the last save the saver completed and reported, or absent
    /// when it reported none.
    std::optional<long> lastReported() {
        char c;
        while (::read(out_, &c, 1) == 1)
            take(c);
        return last_;
    }
    /// SIGKILL, and waits for the process; its wait status.
    int kill() {
        if (pid_ <= 0) return 0;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    // One character of the report; 1 when it ended a count.
    int take(char c) {
        if (c != '\n') {
            line_ += c;
            return 0;
        }
        last_ = std::stol(line_);
        line_.clear();
        return 1;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string line_;
    std::optional<long> last_;
};

TEST(SettingsKillTest, AKillDuringASaveLeavesTheOldOrTheNewSettings) {
    TempFolder folder;
    const std::filesystem::path path = folder.path() / "config.json";
    Settings start;
    start.tempo = 0;
    ASSERT_TRUE(SettingsFile::write(path, start));

    long saved = 0; // the count the file held before this round's saver started
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round + 1));
        Saver saver(path);
        ASSERT_TRUE(saver.started());
        // Killed during its first save, or once it has reported a few: the moment within the
        // save it is in is the scheduler's, so the rounds land all over it.
        if (const int saves = round % 4; saves > 0) {
            const std::optional<long> reported = saver.waitForSaves(saves);
            ASSERT_TRUE(reported) << "the saver ended by itself";
            ASSERT_EQ(*reported, saved + saves) << "the saver did not go on from the file";
        }
        const int status = saver.kill();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        const long completed = saver.lastReported().value_or(saved);

        const std::optional<Settings> left = SettingsFile::read(path);
        ASSERT_TRUE(left) << "the file does not read as settings";
        const long n = static_cast<long>(left->tempo);
        // The last save it finished, or the one it was in when killed (renamed into place
        // before its report went out).
        ASSERT_TRUE(n == completed || n == completed + 1) << "tempo " << n << ", last save reported " << completed;
        EXPECT_EQ(left->trackColors.size(), static_cast<std::size_t>(n % 40)) << "settings of two saves mixed";
        saved = n;
    }
}

} // namespace
} // namespace korvel
