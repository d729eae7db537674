#pragma once
// Child processes for the tests: run to the end with their output, or started and met later
// through their output pipes and exit status. Nothing here waits on time.

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace korvel::test {

struct Ended {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

class Child {
public:
    /// Starts `arguments` (the first found on the search path) with `environment`, or this
    /// process's environment when none is given; standard input is /dev/null.
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>* environment = nullptr) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // The child gets the signals the way a shell would give them, whatever the test did.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        std::vector<char*> argv, envp;
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (environment) {
            for (const auto& e : *environment)
                envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
        }
        if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(),
                         environment ? envp.data() : environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            finish();
        }
        closeAll();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& errorText() const { return errText_; }

    /// Reads until standard error holds `text`; false when the child closed it first.
    bool waitForError(std::string_view text) {
        while (errText_.find(text) == std::string::npos)
            if (!readSome()) return false;
        return true;
    }

    /// Reads until standard output holds a whole line and gives it; false when the child closed
    /// it first.
    bool waitForOutputLine(std::string& line) {
        while (outText_.find('\n') == std::string::npos)
            if (!readSome()) return false;
        line = outText_.substr(0, outText_.find('\n'));
        return true;
    }

    /// Reads both pipes to their end and reaps the child.
    Ended finish() {
        while (readSome()) {
        }
        int status = 0;
        while (pid_ > 0 && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        const int code = pid_ <= 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return {code, outText_, errText_};
    }

private:
    // Reads whatever either pipe has; false once both are at end of file.
    bool readSome() {
        if (out_ < 0 && err_ < 0) return false;
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) return errno == EINTR;
        struct Stream {
            int& fd;
            std::string& text;
            short events;
        } streams[] = {{out_, outText_, fds[0].revents}, {err_, errText_, fds[1].revents}};
        for (Stream& s : streams) {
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
        return true;
    }
    void closeAll() {
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
        out_ = err_ = -1;
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int out_ = -1, err_ = -1;
    std::string outText_, errText_;
};

/// Runs `arguments` to the end.
inline Ended run(const std::vector<std::string>& arguments,
                 const std::vector<std::string>* environment = nullptr) {
    Child child(arguments, environment);
    return child.finish();
}

} // namespace korvel::test
