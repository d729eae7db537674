#pragma once
// Runs a piece of test code with standard error going to a file, and returns what it wrote: the
// log lines the MIDI services promise (one warning, none at all) are checked from it.

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace korvel::testing {

template <class F> std::string captureStderr(F body) {
    char path[] = "/tmp/korvel-test-stderr-XXXXXX";
    const int fd = mkstemp(path);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    body();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    unlink(path);
    return text;
}

} // namespace korvel::testing
