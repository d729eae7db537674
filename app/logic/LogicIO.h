#pragma once
// The Logic-facing side: the virtual endpoints Logic sees as devices, the two emulated surfaces
// they carry, the Mackie Control announce timer, and the one way korvel's messages reach Logic.
// Platform MIDI threads only hand batches to the work queue; everything else runs there, so the
// models need no locks.

#include "app/runtime/InputHandoff.h"
#include "app/runtime/WorkQueue.h"
#include "core/logic/LaunchpadModel.h"
#include "core/logic/MCUButton.h"
#include "core/logic/MCUModel.h"
#include "io/midi/MIDIClient.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace korvel {

class LogicIO : public std::enable_shared_from_this<LogicIO> {
public:
    /// One virtual endpoint as Logic's device lists show it; the ids are fixed so that Logic
    /// recognises the same devices on every run.
    struct Endpoint {
        bool isSource;
        std::string_view name;
        std::int32_t uniqueID;
        std::string_view model;
        std::string_view manufacturer; // sources only
    };
    static constexpr std::array<Endpoint, 8> endpoints{{
        {true, "Push3 MCU", 905001, "Mackie Control", "Mackie"},
        {false, "Push3 MCU", 905002, "Mackie Control", ""},
        {true, "LPProMK3 DAW", 905003, "Launchpad Pro MK3", "Focusrite A.E. Ltd"},
        {false, "LPProMK3 DAW", 905004, "Launchpad Pro MK3", ""},
        {true, "Push 3 Keys", 905005, "Push 3 Keys", "korvel"},
        {true, "Push 3 Commands", 905006, "Push 3 Commands", "korvel"},
        {false, "Push 3 Clock", 905007, "Push 3 Clock", ""},
        {false, "Push 3 Test Input", 905008, "Push 3 Test Input", ""}, // only with the test port
    }};

    /// The announce timer's first firing after `start`, its period, and how long Logic may stay
    /// silent before the surface offers itself again.
    static constexpr Duration announceDelay = std::chrono::milliseconds(500);
    static constexpr Duration announcePeriod = std::chrono::seconds(2);
    static constexpr Duration hostSilenceLimit = std::chrono::seconds(10);
    /// Memory the messages of one port may hold while they wait for the work queue; more are
    /// dropped. About 30,000 short messages: worked off well within a second.
    static constexpr std::size_t inputByteLimit = std::size_t{1} << 20;
    /// Command controllers go out on MIDI channel 16.
    static constexpr std::uint8_t commandChannel = 15;

    static std::shared_ptr<LogicIO> create(MIDIClient& client, WorkQueue& queue);

    /// Creates the endpoints, starts the announce timer and logs the ports. Called once.
    void start();

    // Everything korvel itself says to Logic goes out here, each call as one batch in order.
    /// Messages of the Mackie Control surface from "Push3 MCU".
    void sendMCU(const std::vector<MIDIMessage>& messages);
    /// A complete click of `button` (press, then release) from "Push3 MCU".
    void mcuPress(MCUModel::Button button);
    /// Messages of the Launchpad from "LPProMK3 DAW".
    void sendLaunchpad(const std::vector<MIDIMessage>& messages);
    /// A Launchpad button from "LPProMK3 DAW": its controller at 127 pressed, 0 released.
    void sendLaunchpadButton(std::uint8_t cc, bool pressed);
    /// Notes, pressure, pitch bend and controllers on "Push 3 Keys".
    void sendKeys(const std::vector<MIDIMessage>& messages);
    /// A press and release of the command controller `cc` on "Push 3 Commands".
    void sendCommand(std::uint8_t cc);
    /// One relative command controller on "Push 3 Commands"; delta 0 sends nothing.
    void sendCommandRelative(std::uint8_t cc, int delta);

    MCUModel& mcu() { return mcu_; }
    LaunchpadModel& launchpad() { return launchpad_; }
    MIDIClient& client() { return client_; }
    MIDIRef mcuSrc() const { return mcuSrc_; }
    MIDIRef lpSrc() const { return lpSrc_; }
    MIDIRef keysSrc() const { return keysSrc_; }
    MIDIRef commandsSrc() const { return commandsSrc_; }

    std::function<void(const std::vector<MCUModel::Change>&)> onMCUChanges;
    std::function<void(const std::vector<LaunchpadModel::Change>&)> onLaunchpadChanges;
    std::function<void(std::uint8_t status)> onClock;
    std::function<void(const std::vector<MIDIMessage>&)> onTestInput;
    bool enableTestPort = false;

    ~LogicIO();

private:
    LogicIO(MIDIClient& client, WorkQueue& queue);

    MIDIRef createSource(const Endpoint& endpoint);
    MIDIRef createDestination(const Endpoint& endpoint,
                              void (LogicIO::*receive)(const std::vector<MIDIMessage>&));
    void receiveMCU(const std::vector<MIDIMessage>& batch);
    void receiveLaunchpad(const std::vector<MIDIMessage>& batch);
    void receiveClock(const std::vector<MIDIMessage>& batch);
    void receiveTestInput(const std::vector<MIDIMessage>& batch);
    void announce();
    void scheduleAnnounce(Duration delay);
    /// The endpoints korvel's own messages leave from, and the mark each is traced with.
    struct Outlet {
        MIDIRef LogicIO::*source;
        std::string_view trace; // empty: not traced
    };
    static const Outlet mcuOutlet, launchpadOutlet, keysOutlet, commandsOutlet;
    void send(const Outlet& outlet, const std::vector<MIDIMessage>& messages);

    MIDIClient& client_;
    WorkQueue& queue_;
    MCUModel mcu_;
    LaunchpadModel launchpad_;
    MIDIRef mcuSrc_ = 0;
    MIDIRef lpSrc_ = 0;
    MIDIRef keysSrc_ = 0;
    MIDIRef commandsSrc_ = 0;
    TimerHandle announceTimer_;
};

} // namespace korvel
