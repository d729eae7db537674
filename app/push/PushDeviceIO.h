#pragma once
// The MIDI link to the Push 3: finds its User Port, switches it to User mode, identifies it,
// saves and restores its palette, turns its input into events and keeps its LEDs equal to the
// last frame it was shown, sending only what changed. Runs on the work queue; platform threads
// only hand work to it.

#include "app/push/PushDisplay.h"
#include "app/runtime/InputHandoff.h"
#include "app/runtime/WorkQueue.h"
#include "core/push/ClockPacer.h"
#include "core/push/LEDColor.h"
#include "core/push/LEDFrame.h"
#include "core/push/PaletteAllocator.h"
#include "core/push/PushEvent.h"
#include "core/push/PushSysex.h"
#include "io/midi/MIDIClient.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class PushDeviceIO : public std::enable_shared_from_this<PushDeviceIO> {
public:
    static constexpr Duration pollPeriod = std::chrono::seconds(1);
    static constexpr Duration postConnectDelay = std::chrono::milliseconds(400);
    /// Identity inquiries after the first: at most this many, each more than `inquiryInterval` apart.
    static constexpr int maxInquiryRetries = 3;
    static constexpr Duration inquiryInterval = std::chrono::seconds(2);
    /// The Push answers the User-mode command with the mode it is in; without that answer in
    /// this time, or with another mode in it, the command is sent again, at most this many times.
    static constexpr Duration modeReplyWait = std::chrono::seconds(1);
    static constexpr int maxModeRetries = 3;
    /// The palette slots korvel uses, read at connection so they can be put back at shutdown.
    static constexpr std::uint8_t firstSavedSlot = PaletteAllocator::firstSlot;
    static constexpr std::uint8_t lastSavedSlot = PaletteAllocator::lastSlot;
    /// Touch strip as a pitch-bend strip with LEDs following the finger (the Push's default here).
    static constexpr std::uint8_t defaultTouchStripFlags = 0x68;
    static constexpr std::size_t padCount = LEDFrame::padCount;

    struct SavedEntry {
        std::uint8_t r, g, b, white;
        bool operator==(const SavedEntry&) const = default;
    };

    /// `display` may be null: then the display is never opened (as with "--no-display").
    static std::shared_ptr<PushDeviceIO> create(MIDIClient& client, WorkQueue& queue, PushDisplay* display);
    ~PushDeviceIO();

    /// Starts the poll: at once, then every second.
    void start();
    /// Hands the Push back: LEDs dark, palette restored, Live mode, display blank and closed.
    /// Nothing is sent to the Push after it, and no new connection is made.
    void shutdown();
    /// Makes `frame` what the LEDs are to show: its colours get palette slots, in the order the
    /// frame asked for them, and what differs from what was sent goes out (palette slots first),
    /// once the connection's set-up has installed korvel's palette: an LED sent before it would
    /// show the Push's own colour for its slot. The set-up then sends every LED of the last frame.
    void show(const LEDFrame& frame);

    std::function<void(const PushEvent&)> onEvent;
    std::function<void()> onConnected;
    /// This connection's set-up has run: korvel's palette, the link's default pad settings and
    /// every LED have gone out. Settings of the user's sent now are the ones the Push keeps.
    std::function<void()> onSetUp;
    std::function<void()> onDisconnected;
    std::function<void(const Bytes&)> onSysex;
    bool noDisplay = false;

    bool isConnected() const { return isConnected_; }
    const std::optional<PushSysex::Identity>& identity() const { return identity_; }
    /// The slots the colours of the frames shown so far were given.
    const PaletteAllocator& palette() const { return palette_; }
    /// The last frame shown, each colour in the slot it was given.
    const LEDFrame& shown() const { return shown_; }
    /// Forgets every frame shown and the colours they put in the palette, sending nothing; for a
    /// test harness that plays many runs from one starting state on one connection.
    void forgetFrames();
    PushDisplay* display() const { return display_; }
    MIDIRef source() const { return source_; }
    MIDIRef dest() const { return dest_; }
    MIDIRef liveDest() const { return liveDest_; }
    const std::map<std::uint8_t, SavedEntry>& savedPalette() const { return savedPalette_; }
    int inquiryRetries() const { return inquiryRetries_; }

    /// Sends bytes to the Push's User Port, when there is one.
    void send(const Bytes& bytes);
    /// Passes a real-time byte from the DAW's clock on to the Push: ticks, and the other bytes
    /// apart from them, each no faster than the fastest clock tempo korvel takes.
    void passClock(std::uint8_t status);
    /// Whether the Push has answered that it is in User mode since this connection was made.
    bool inUserMode() const { return inUserMode_; }
    int modeRetries() const { return modeRetries_; }

private:
    PushDeviceIO(MIDIClient& client, WorkQueue& queue, PushDisplay* display);

    void poll();
    void tryConnect();
    void postConnectSetup();
    void checkPresence();
    void receive(const std::vector<MIDIMessage>& messages);
    void receiveSysex(const Bytes& bytes);
    std::optional<MIDIRef> findUserPort(bool source) const;
    void markAllUnknown();
    void sendLED(const MIDIMessage& message);
    void sendChangedLEDs();
    void sendUserMode();
    void takeModeReport(std::uint8_t mode);
    void retryUserMode(const std::string& why);

    MIDIClient& client_;
    WorkQueue& queue_;
    PushDisplay* display_;
    MIDIRef source_ = 0;
    MIDIRef dest_ = 0;
    MIDIRef liveDest_ = 0;
    MIDIRef inputPort_ = 0;
    bool listenRefused_ = false; // the last attempt could not make an input port; warned once
    TimerHandle pollTimer_;
    TimerHandle postConnectWork_;
    PaletteAllocator palette_;
    std::map<std::uint8_t, SavedEntry> savedPalette_;
    std::optional<PushSysex::Identity> identity_;
    bool isConnected_ = false;
    bool setUp_ = false; // this connection's post-connect set-up has run
    bool handedBack_ = false;
    LEDFrame shown_;
    std::vector<std::uint8_t> slots_; // of the colours of the frame being shown, reused
    std::array<std::optional<LEDColor>, padCount> sentPads_{};
    std::array<std::optional<LEDColor>, LEDFrame::controllerCount> sentButtons_{};
    TimePoint lastInquiry_ = distantPast;
    int inquiryRetries_ = 0;
    bool inUserMode_ = false;
    int modeRetries_ = 0;
    bool modeGivenUp_ = false; // the retries are spent on this connection and it was said
    TimerHandle modeReplyCheck_;
    ClockPacer clockTicks_, clockOthers_;
    // Each connection's input carries its number; batches of an earlier connection are dropped,
    // so every message from the Push is handled exactly once.
    std::uint64_t connection_ = 0;
    InputHandoff input_{queue_, "the Push 3 User Port"};
};

} // namespace korvel
