#include "app/program/RunningSystem.h"

#include "app/log/Log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace korvel {

namespace {

// Long enough for the last MIDI and USB writes to leave the process before it ends.
constexpr auto finalOutputTime = std::chrono::milliseconds(300);

} // namespace

RunningSystem::RunningSystem(const CommandLine::Options& options)
    : options(options), bridgeQueue_("korvel.bridge") {}

void RunningSystem::stop() {
    Log::info("shutting down");
    bridgeQueue_.runSync([this] { shutdownWork(); });
    std::this_thread::sleep_for(finalOutputTime);
    // Nothing is torn down: the other threads end with the process, and no destructor gets the
    // chance to run under them.
    std::fflush(nullptr);
    std::_Exit(0);
}

void RunningSystem::shutdownWork() {
    // Nothing lives on the work queue yet, so there is nothing to wind down.
}

} // namespace korvel
