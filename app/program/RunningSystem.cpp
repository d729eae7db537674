#include "app/program/RunningSystem.h"

#include "app/log/Log.h"
#include "app/shell/SettingsFile.h"
#include "app/shell/SettingsLocation.h"
#include "io/midi/PlatformMIDIService.h"
#include "io/render/DisplayRenderer.h"
#include "io/usb/PushUSBDisplay.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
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
    // Snapshots are written whether or not a Push is there to open the display.
    if (snapshotPath) loop->start();
    return loop;
}

// The controller hands each tick's page to the display loop.
class DisplayScreen final : public ScreenSink {
public:
    explicit DisplayScreen(DisplayLoop& loop) : loop_(loop) {}
    void setModel(ScreenModel model) override { loop_.setModel(std::move(model)); }
    double framesPerSecond() const override { return loop_.fps(); }
    // The loop's thread starts when the Push link first opens the display ("--no-display": never),
    // or at once when snapshots are asked for.
    bool showsPages() const override { return loop_.isRunning(); }

private:
    DisplayLoop& loop_;
};

std::unique_ptr<ScreenSink> makeScreen(DisplayLoop* loop) {
    return loop ? std::make_unique<DisplayScreen>(*loop) : nullptr;
}

// On when the settings file or the command line says so.
std::optional<NetworkMIDISettings> networkMIDISettings(const CommandLine::Options& options) {
    const auto path = SettingsLocation::url();
    const auto stored = path ? SettingsFile::read(*path) : std::nullopt;
    NetworkMIDISettings settings = stored && stored->networkMIDI ? *stored->networkMIDI : NetworkMIDISettings{};
    settings.enabled = settings.enabled || options.networkMIDI;
    if (!settings.enabled) return std::nullopt;
    return settings;
}

std::shared_ptr<MIDIService> midiService(const std::shared_ptr<NetworkMIDIService>& network) {
    if (network) return network;
    return makePlatformMIDIService(midiClientName).service;
}

// The DAW-side endpoints in the order their sessions take ports; the test input stays local.
std::vector<std::string> networkEndpointNames() {
    std::vector<std::string> names;
    for (const auto& endpoint : LogicIO::endpoints)
        if (endpoint.name != "Push 3 Test Input" &&
            std::find(names.begin(), names.end(), endpoint.name) == names.end())
            names.emplace_back(endpoint.name);
    return names;
}

NetworkMIDIOptions networkOptions(const NetworkMIDISettings& settings) {
    NetworkMIDIOptions options;
    constexpr int highestBase = 65535 - 2 * 5 + 1; // five sessions of two ports each
    if (settings.basePort >= 1 && settings.basePort <= highestBase) {
        options.basePort = static_cast<std::uint16_t>(settings.basePort);
    } else {
        Log::warn(fmt::format("network MIDI: base port {} is outside 1–{}; using {}", settings.basePort,
                              highestBase, options.basePort));
    }
    options.interfaceName = settings.interfaceName;
    options.allowed = settings.allowedAddresses;
    for (const auto& peer : settings.peers) {
        if (peer.port < 1 || peer.port > 65534) {
            Log::warn(fmt::format("network MIDI: the peer \"{}\" has no usable port ({}); left out", peer.host,
                                  peer.port));
            continue;
        }
        options.peers.push_back({peer.endpoint, peer.host, static_cast<std::uint16_t>(peer.port)});
    }
    return options;
}

} // namespace

RunningSystem::RunningSystem(const CommandLine::Options& options, const DesktopLaunch& launch)
    : options(options), launch_(launch),
      networkSettings_(networkMIDISettings(options)),
      networkService_(networkSettings_
                          ? std::make_shared<NetworkMIDIService>(makePlatformMIDIService(midiClientName).service)
                          : nullptr),
      midi_(midiService(networkService_), midiClientName), bridgeQueue_("korvel.bridge"),
      display_(makeDisplay(bridgeQueue_.clock(), options.snapshotPath)),
      device_(PushDeviceIO::create(midi_, bridgeQueue_, display_.get())),
      logicIO_(LogicIO::create(midi_, bridgeQueue_)), screen_(makeScreen(display_.get())),
      bridge_(
          Bridge::create(midi_, *device_, *logicIO_, bridgeQueue_, screen_.get(), SettingsLocation::url())) {
    device_->noDisplay = options.noDisplay;
    logicIO_->enableTestPort = options.testPort;
    logicIO_->onTestInput = [weak =
                                 std::weak_ptr<Bridge>(bridge_)](const std::vector<MIDIMessage>& messages) {
        if (auto bridge = weak.lock()) bridge->handleTestInput(messages);
    };
    // The settings, the Push link, the Logic ports and the tick, before the main loop runs. On
    // the bridge's queue, whose thread already runs: the tick's first firing and the links'
    // work would otherwise race the rest of the start.
    if (networkService_) {
        // On the queue: the sessions' sockets and timers run there from their first datagram.
        bridgeQueue_.runSync([this] {
            network_ = NetworkMIDI::start(bridgeQueue_.context(), bridgeQueue_.clock(), networkEndpointNames(),
                                          networkOptions(*networkSettings_));
            networkService_->attach(network_.get(), &bridgeQueue_.context());
        });
        // The setup page asks on the queue, where the sessions live and are ended.
        bridge_->setup().setNetworkParticipants(
            [this](std::string_view endpoint) -> std::optional<std::size_t> {
                const NetworkSession* session = network_ ? network_->session(endpoint) : nullptr;
                if (!session) return std::nullopt;
                return session->session().participants().size();
            });
    }
    bridgeQueue_.runSync([this] { bridge_->start(); });
}

void RunningSystem::showStatusItem(MainLoop& mainLoop, const std::string& executable) {
    if (!launch_.fromDesktop) return;
    auto onMainThread = [&mainLoop](std::function<void()> task) { mainLoop.post(std::move(task)); };
    menuBar_ = std::make_unique<MenuBarController>(
        executable, [this] { stop(); }, MenuBarController::Services::forProgram(executable, onMainThread));
    menuBar_->install();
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
    // Timers stopped and held notes released before the Push is handed back.
    bridge_->shutdown();
    // After the bridge's last notes: BY to every network participant.
    if (networkService_) networkService_->attach(nullptr, nullptr);
    network_.reset();
}

} // namespace korvel
