#pragma once
// The terminal while the simulator draws on it: keys arrive unbuffered and unechoed, the screen is
// the alternate one with the cursor hidden, and everything is put back on the way out, including
// after SIGINT and SIGTERM (which only ask the loop to stop).

#include <termios.h>

namespace korvel::simulator {

class Terminal {
public:
    /// Takes over standard input and output when both are terminals; otherwise does nothing.
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool active() const { return active_; }
    /// Columns of the terminal; 80 when unknown.
    static int columns();

    /// Makes SIGINT and SIGTERM ask for a stop instead of ending the process.
    static void catchStopSignals();
    static bool stopRequested();

private:
    bool active_ = false;
    termios saved_{};
};

} // namespace korvel::simulator
