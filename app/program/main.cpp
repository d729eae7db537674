// korvel: reads the command line, builds the running system in start-up order, and serves the
// main loop until a termination signal, or the status item's quit, ends the process in order.

#include "app/log/Log.h"
#include "app/program/RunningSystem.h"
#include "app/runtime/MainLoop.h"
#include "app/shell/CommandLine.h"
#include "app/shell/InstanceLock.h"
#include "app/shell/LaunchAgent.h"
#include "app/tray/DesktopLaunch.h"

#include <fmt/format.h>
#include <iostream>
#include <sys/prctl.h>

using namespace korvel;

namespace {

// How long a desktop start waits for the service's instance to let go once it was told to
// stop: its shutdown takes about half a second.
constexpr auto serviceLetGoTime = std::chrono::seconds(5);

int alreadyRunning(const InstanceLock& lock) {
    const auto pid = lock.holder();
    Log::warn(fmt::format("korvel is already running ({}); this one ends without touching the Push",
                          pid ? fmt::format("process {}", *pid) : std::string("process id unknown")));
    return LaunchAgent::alreadyRunningStatus;
}

// Under transparent huge pages "always" (Debian's default) the kernel sooner or later backs any
// 2 MiB stretch of a thread's stack or a malloc arena that has one page in use with a whole huge
// page: megabytes more resident at a random time, in a program whose own memory is a few MiB.
void refuseHugePages() { prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); }

} // namespace

int main(int argc, char** argv) {
    refuseHugePages(); // before any thread and its stack
    const char* argumentZero = argc > 0 && argv[0] ? argv[0] : "";
    const CommandLine::Outcome command = CommandLine::parse(CommandLine::arguments(argc, argv));
    if (const auto* exit = std::get_if<CommandLine::Exit>(&command)) {
        std::cout << exit->standardOutput << std::flush;
        std::cerr << exit->standardError << std::flush;
        return exit->status;
    }
    if (std::holds_alternative<CommandLine::InstallLaunchAgent>(command)) {
        return LaunchAgent().install(CommandLine::invocationPath(argumentZero).string()) ? 0 : 1;
    }
    if (std::holds_alternative<CommandLine::UninstallLaunchAgent>(command))
        return LaunchAgent().uninstall() ? 0 : 1;
    const CommandLine::Options& options = std::get<CommandLine::Start>(command).options;
    const DesktopLaunch launch = DesktopLaunch::current(); // before any thread: it edits the environment

    MainLoop mainLoop; // first, before any thread: see MainLoop.h

    Log::verbose = options.verbose;
    Log::midiTrace = options.midiTrace;
    // Tried before the log is opened: a second korvel given the first one's log adds to it
    // rather than wiping it.
    const auto lockPath = InstanceLock::location();
    std::optional<InstanceLock> lock;
    if (lockPath) lock.emplace(*lockPath);
    const bool heldElsewhere = lock && !lock->held() && lock->problem().empty();
    if (heldElsewhere && !launch.takesOverFromService()) {
        if (options.logPath) Log::openFile(*options.logPath, /*append=*/true);
        return alreadyRunning(*lock);
    }
    if (options.logPath) Log::openFile(*options.logPath); // silently none when it cannot be made
    Log::info("korvel starting");

    // A desktop start takes over from the login service's instance, which lets go of the
    // Push and the lock before this one takes them.
    if (launch.takesOverFromService()) {
        LaunchAgent().stop();
        if (heldElsewhere && !lock->waitFor(serviceLetGoTime)) return alreadyRunning(*lock);
    }
    if (!lock)
        Log::warn("no runtime or settings folder: nothing keeps a second korvel from starting");
    else if (!lock->problem().empty())
        Log::warn(fmt::format("{}: {}; nothing keeps a second korvel from starting", lockPath->string(),
                              lock->problem()));

    RunningSystem system(options, launch);

    mainLoop.handleTerminationSignals([&system](int) { system.stop(); });
    system.showStatusItem(mainLoop, CommandLine::invocationPath(argumentZero).string());
    mainLoop.run();
    return 0;
}
