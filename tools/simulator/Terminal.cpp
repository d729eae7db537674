/*
 * Switches the terminal to key-by-key input and the alternate screen, and undoes both on
 * destruction. The destructor acts only when the constructor got all the way through, so settings
 * that were never saved are not written back. The signal handler just sets a flag, which the
 * caller's loop has to poll so that it can return and let the destructor run.
 */
#include "tools/simulator/Terminal.h"

#include <csignal>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korvel::simulator {

namespace {

volatile std::sig_atomic_t stop = 0;

void askStop(int) {
    stop = 1;
}

void write(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

} // namespace

Terminal::Terminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    // Keys one by one and unechoed; ISIG stays, so Ctrl-C still raises SIGINT.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // Ctrl-S and Ctrl-Q arrive as keys, and Enter stays a carriage return.
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    // With both values at zero, a read returns at once even when no key is waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return;
    active_ = true;
    write("\x1b[?1049h\x1b[?25l\x1b[2J");
}

Terminal::~Terminal() {
    if (!active_) return;
    write("\x1b[0m\x1b[?25h\x1b[?1049l");
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
}

int Terminal::columns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void Terminal::catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = askStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Terminal::stopRequested() {
    return stop != 0;
}

} // namespace korvel::simulator
