// korvel: reads the command line, builds the running system in start-up order, and serves the
// main loop until a termination signal, or the status item's quit, ends the process in order.

#include "app/log/Log.h"
#include "app/program/RunningSystem.h"
#include "app/runtime/MainLoop.h"
#include "app/shell/CommandLine.h"
#include "app/shell/LaunchAgent.h"
#include "app/tray/DesktopLaunch.h"

#include <iostream>

using namespace korvel;

int main(int argc, char** argv) {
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
    if (options.logPath) Log::openFile(*options.logPath); // silently none when it cannot be made
    Log::info("korvel starting");

    RunningSystem system(options, launch);

    mainLoop.handleTerminationSignals([&system](int) { system.stop(); });
    system.showStatusItem(mainLoop, CommandLine::invocationPath(argumentZero).string());
    mainLoop.run();
    return 0;
}
