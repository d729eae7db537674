#include "app/program/RunningSystem.h"

#include "app/log/Log.h"
#include "io/midi/PlatformMIDIService.h"
#include "io/render/DisplayRenderer.h"
#include "io/usb/PushUSBDisplay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace korvel {

namespace {

constexpr const char* midiClientName = "korvel";

// Long enough for the last MIDI and USB writes to leave the process before it ends.
constexpr auto finalOutputTime = std::chrono::milliseconds(300);

std::unique_ptr<DisplayLoop> makeDisplay(const Clock& clock, const std::optional<std::string>& snapshotPath) {
    std::unique_ptr<DisplayRenderer> renderer = DisplayRenderer::make();
    if (!renderer) {
        Log::warn("display: cannot create the drawing canvas; the Push display stays dark");
        return nullptr;
    }
    auto loop = std::make_unique<DisplayLoop>(
        std::make_unique<FrameRendererFor<DisplayRenderer>>(std::move(*renderer)),
        std::make_unique<PushUSBDisplay>(), clock);
    loop->setSnapshotPath(snapshotPath);
    return loop;
}

} // namespace

RunningSystem::RunningSystem(const CommandLine::Options& options)
    : options(options), midi_(makePlatformMIDIService(midiClientName).service, midiClientName),
      bridgeQueue_("korvel.bridge"), display_(makeDisplay(bridgeQueue_.clock(), options.snapshotPath)),
      device_(PushDeviceIO::create(midi_, bridgeQueue_, display_.get())),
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
