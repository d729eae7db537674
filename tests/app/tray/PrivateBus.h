#pragma once
// A session bus of the test's own: `dbus-daemon --session` listening in a temporary folder,
// stopped with the object.

#include "tests/app/shell/TempFolder.h"
#include "tests/app/tray/Process.h"

#include <memory>
#include <string>

namespace korvel::test {

class PrivateBus {
public:
    PrivateBus()
        : daemon_(std::make_unique<Child>(
              std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       "--print-address", "--address=unix:dir=" + folder_.path().string()})) {
        // The daemon prints its address once it listens: reading it is the wait.
        daemon_->waitForOutputLine(address_);
    }
    ~PrivateBus() {
        if (daemon_->started()) kill(daemon_->pid(), SIGTERM);
        daemon_->finish();
    }

    /// The bus's address; empty when the daemon did not start.
    const std::string& address() const { return address_; }

private:
    TempFolder folder_;
    std::unique_ptr<Child> daemon_;
    std::string address_;
};

} // namespace korvel::test
