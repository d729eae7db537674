#include "app/program/RunningSystem.h"

#include "app/log/Log.h"
#include "io/midi/ALSAMIDIService.h"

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
    : options(options), midi_(std::make_shared<ALSAMIDIService>(), "korvel"), bridgeQueue_("korvel.bridge"),
      device_(PushDeviceIO::create(midi_, bridgeQueue_, nullptr)),
      logicIO_(LogicIO::create(midi_, bridgeQueue_)) {
    device_->noDisplay = options.noDisplay;
    logicIO_->enableTestPort = options.testPort;
    // Started here, on the main thread, before the main loop runs; once the controller exists
    // it starts them itself, after loading the settings.
    device_->start();
    logicIO_->start();
}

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
    device_->shutdown();
}

} // namespace korvel
