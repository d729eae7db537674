#pragma once
// The simulator's live half: two ALSA sequencer clients, one playing the Push 3 (its Live and
// User ports under the names Linux gives a real one) and one playing the Mackie Control host on
// korvel's "Push3 MCU" ports, plus listeners on "Push 3 Keys" and "Push 3 Commands". MIDI threads
// only queue what arrives; `pump` handles it on the caller's thread, so the panel, the host and
// the log need no lock.

#include "io/midi/MIDIClient.h"
#include "tools/simulator/KeyMap.h"
#include "tools/simulator/MackieHost.h"
#include "tools/simulator/PushPanel.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel::simulator {

class Simulator {
public:
    using Clock = std::chrono::steady_clock;

    /// How the Push's ports are named: after the card ("Ableton Push 3 MIDI 1/2", what Linux
    /// shows when the device names no jacks) or after its jacks ("… Live Port" / "… User Port").
    enum class PortNames { card, jacks };

    /// Where a message came from.
    enum class Origin { userPort, livePort, mcu, keys, commands };
    struct Received {
        Origin origin;
        MIDIMessage message;
        Clock::time_point at;
    };

    explicit Simulator(PortNames names);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    /// Whether the sequencer could be opened and the Push's ports made.
    bool ready() const;
    /// The names the Push's ports were given (User Port first).
    std::string userPortName() const;

    /// Handles what arrived, looks for korvel's ports, runs the host's timers; waits at most
    /// `wait` for something to arrive first. Returns true when anything changed.
    bool pump(std::chrono::milliseconds wait);
    /// A descriptor that becomes readable when MIDI arrives (for the caller's own poll).
    int wakeDescriptor() const { return wakeRead_; }

    /// Plays a key's action on the Push.
    void act(const KeyAction::Value& action);
    // The Push's controls, as the key actions and the scripts play them.
    void pad(int column, int row, std::uint8_t velocity); // velocity 0: release
    void button(PushButton button, bool pressed);
    void turn(PushEncoder encoder, int delta); // touch, turn, and a release after a moment
    void screenButton(bool top, int index, bool pressed);
    void scene(int index, bool pressed);

    const PushPanel& panel() const { return panel_; }
    const MackieHost& host() const { return host_; }
    bool upperHalf() const { return upperHalf_; }
    bool held(PushButton button) const;
    /// Whether korvel's Logic ports have been found and are listened to.
    bool logicFound() const { return mcuSource_ != 0; }
    /// Everything received, in order (kept for the scripts); and the log lines shown on screen.
    const std::vector<Received>& received() const { return received_; }
    const std::deque<std::string>& log() const { return log_; }
    void note(std::string line);
    /// Called with each log line as it is made (the scripts print them when not drawing).
    std::function<void(const std::string&)> onLog;

private:
    struct Inbox {
        std::mutex lock;
        std::vector<std::pair<Origin, std::vector<MIDIMessage>>> batches;
    };

    MIDIClient::Handler receiver(Origin origin);
    void findLogic();
    void handle(Origin origin, const MIDIMessage& message, Clock::time_point now);
    void sendToKorvel(const std::vector<MIDIMessage>& messages);
    void sendToPush(const Bytes& bytes);
    void emitFromPush(const MIDIMessage& message);
    void releaseDue(Clock::time_point now);

    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::unique_ptr<MIDIClient> push_;
    std::unique_ptr<MIDIClient> logic_;
    MIDIRef userSource_ = 0, userDest_ = 0, liveSource_ = 0, liveDest_ = 0;
    MIDIRef mcuSource_ = 0, mcuDest_ = 0, keysSource_ = 0, commandsSource_ = 0;
    std::vector<MIDIRef> logicPorts_;
    PortNames names_;

    PushPanel panel_;
    MackieHost host_;
    bool upperHalf_ = false;
    std::vector<PushButton> held_;
    struct Pending {
        Clock::time_point due;
        std::vector<MIDIMessage> messages;
    };
    std::vector<Pending> later_; // releases of pads and encoder touches
    Clock::time_point lastTick_{};
    Clock::time_point lastSearch_{};
    std::vector<Received> received_;
    std::deque<std::string> log_;
};

} // namespace korvel::simulator
