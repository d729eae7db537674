#pragma once
// The controller: holds the whole state of the Push-to-Logic mapping, receives every Push
// event, every Mackie Control and Launchpad change and every clock byte, and decides what goes
// to Logic, to the Push LEDs and to the display. Every method runs on the work queue, `start`
// (called once by the program) included.
// The methods are split into files by task (dispatch, tick, settings, mixer, ...).

#include "app/bridge/BridgeModes.h"
#include "app/bridge/SetupPage.h"
#include "app/bridge/SessionGrid.h"
#include "app/bridge/DevicePage.h"
#include "app/bridge/MixerMirror.h"
#include "app/bridge/LogicProbe.h"
#include "app/bridge/Notices.h"
#include "app/bridge/SettingsKeeper.h"
#include "app/bridge/NotePads.h"
#include "app/bridge/ScalePage.h"
#include "app/logic/LogicIO.h"
#include "app/push/PushDeviceIO.h"
#include "app/runtime/WorkQueue.h"
#include "core/color/RGB.h"
#include "core/logic/StripStates.h"
#include "core/music/NoteLayout.h"
#include "core/music/TempoTracker.h"
#include "core/push/PushAudio.h"
#include "core/push/PushEvent.h"
#include "core/push/PushSysex.h"
#include "core/screen/ScreenModel.h"
#include "core/settings/Settings.h"
#include "io/midi/MIDIClient.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

/// Where each tick's page goes: the display loop in the program, a recorder in tests.
class ScreenSink {
public:
    virtual ~ScreenSink() = default;
    virtual void setModel(ScreenModel model) = 0;
    /// Frames the display sent per second lately; 0 when nothing measures them.
    virtual double framesPerSecond() const { return 0; }
    /// Whether anything draws the pages now. While nothing does (no display, or none yet), the
    /// tick builds none: building is half of an idle tick's work.
    virtual bool showsPages() const { return true; }
};

class Bridge : public std::enable_shared_from_this<Bridge> {
public:
    static constexpr Duration tickPeriod = std::chrono::nanoseconds(1'000'000'000 / 30);
    static constexpr Duration commandNotice = std::chrono::seconds(1);

    /// A bridge on the three objects and the queue, with its callbacks installed on `push` and
    /// `logic` (each holding the bridge weakly). `screen` may be null (no display); without a
    /// settings path nothing is loaded or saved.
    static std::shared_ptr<Bridge> create(MIDIClient& midi, PushDeviceIO& push, LogicIO& logic, WorkQueue& queue,
                                          ScreenSink* screen = nullptr,
                                          std::optional<std::filesystem::path> settingsPath = std::nullopt);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // --- Life cycle and dispatch ----------------------------------------------------------------
    /// Loads the settings, starts the Push link, the Logic ports and the tick.
    void start();
    /// The same for a bridge taking over links that run already: everything but their start.
    void startOnRunningLinks();
    /// Cancels this bridge's timers and delayed work, the tick included, and sends nothing (a
    /// press already sent is still released): the links are left as they are, for a new bridge
    /// to take over.
    void retire();
    /// Entry for every Push event, from the Push link and from the test port.
    void handle(const PushEvent& event);
    /// True when user mode consumed the event (then it takes no other route).
    bool handleUserMode(const PushEvent& event);
    /// The Push's User Port has just been connected: brightness and pad settings go out.
    void onPushConnected();
    /// The link's set-up has put its default pad settings in: the user's go out again.
    void onPushSetUp();
    void setScreenMode(ScreenMode mode);
    /// A press and release of `command` on "Push 3 Commands", with a notification unless quiet.
    void command(Command command, bool quiet = false);
    /// What arrives on "Push 3 Test Input": F0 7D 50 F7 starts a probe, anything else is read as
    /// if the Push had sent it.
    void handleTestInput(const std::vector<MIDIMessage>& messages);
    /// The shutdown work of the program, on the queue: timers stopped, notes off, Push handed back.
    void shutdown();

    // --- Tick, notifications and the Logic probe --------------------------------------------------
    void onTick();
    /// Shows `text` as the display notification until now + `seconds`, replacing any earlier one.
    void notify(const std::string& text, Duration seconds);
    /// The same for the header hint.
    void hint(const std::string& text, Duration seconds);
    /// Presses SMPTE/BEATS twice, 0.8 s apart, to learn whether Logic reads the Mackie input.
    /// Does nothing while a probe runs or before Logic has connected the Mackie emulation.
    void probeLogic(const std::string& reason);

    // --- Settings -------------------------------------------------------------------------------
    void loadSettings();
    /// One write, one second after the last request.
    void scheduleSave();
    /// Writes the settings now when they differ from the file's, pending save or not; for
    /// the shutdown, so that no change is lost with the process.
    void saveIfChanged();
    /// The persisted values, gathered from their owners.
    Settings currentSettings() const;

    // --- Handlers of the other tasks ---------------------------------------------------------------
    void handleButton(PushButton button, bool pressed);
    void handleScreenTop(int index, bool pressed);
    void handleScreenBottom(int index, bool pressed);
    void handleEncoder(PushEncoder encoder, int delta);
    void handlePad(int column, int row, std::uint8_t velocity, bool on);
    void handlePadPressure(int column, int row, std::uint8_t pressure);
    void handleTouchStrip(std::uint16_t value);
    /// Scrolls Logic's Live Loops window by tracks through the Launchpad's arrows.
    void lpScrollTracks(int delta);
    void tapTempo();
    /// Moves Logic's fader of strip 0–8 by encoder steps, touching it first and letting go
    /// 0.35 s after the last step.
    void moveFader(int strip, int delta);
    /// Three detents in one direction step the track's colour.
    void trackColorEncoder(int strip, int delta);
    /// Back to Logic's own colour for the track.
    void clearTrackColor(int strip);
    void setupEncoder(int index, int delta);
    /// Scrolls the Live Loops window until its selected track is the mixer's.
    void alignLiveLoopsWithMixer();
    /// Presses Logic's button `note` and releases it `holdFor` later (at once when zero).
    void pressStripButton(std::uint8_t note, Duration holdFor);
    /// Toggles the strip's record arm in Logic and shows the new state at once.
    void toggleArm(int strip);
    /// Ends arm toggles Logic ignored and expired arm overrides.
    void checkArmState();
    void allNotesOff();
    void handlePushSysex(const Bytes& bytes);
    void applyStoredAudioSettings();
    void onMCU(const std::vector<MCUModel::Change>& changes);
    /// Re-reads both LCD lines into cells, track names and the whole-line message.
    void updateLCDCells();
    void onLaunchpad(const std::vector<LaunchpadModel::Change>& changes);
    void onClock(std::uint8_t status);
    /// Presses one of Logic's assignment buttons when Logic is not where the page wants it (on
    /// the device page: one step of the plug-in navigator); presses not forced by the user are
    /// spaced out.
    void reconcileAssignment(bool force);
    /// The wanted colour of every button and pad, for the Push link to show.
    LEDFrame ledFrame();
    /// Dark Launchpad colours brightened so that the brightest channel is 190.
    static RGB ledLift(RGB rgb);
    /// The strip's track colour, when one is known.
    std::optional<RGB> trackColorIfKnown(int strip);

    // --- Pages ---------------------------------------------------------------------------------
    /// The whole display for this tick: shared header, status and messages, then one page.
    ScreenModel buildScreen();
    void buildMix(ScreenModel& model);
    void buildDevice(ScreenModel& model);
    void buildSetup(ScreenModel& model);
    /// The lower labels: track names in their tints, active where the strip shows selected.
    std::vector<ScreenModel::Label> trackLabels();

    // --- Plug-in navigation and the audio page ---------------------------------------------------
    /// Clip, state and sample-rate polls while the audio tab is open.
    void pollAudioPage();
    /// Audio-control messages to the Push (dropped while it has no User Port), traced.
    void sendAudio(const std::vector<Bytes>& messages);

    // --- State ----------------------------------------------------------------------------------
    // Shared by the task files and read by the page builder and the tests; written only on the queue.

    WorkQueue& queue;
    MIDIClient& midi;
    PushDeviceIO& push;
    LogicIO& logic;

    // [modes] Modes, modifiers and the tick: the Bridge's own.
    PadMode padMode = PadMode::note;
    ScreenMode screenMode = ScreenMode::mix;
    Overlay overlay = Overlay::none;
    bool userMode = false;
    bool shift = false, selectHeld = false, muteHeld = false, soloHeld = false, stopClipHeld = false;
    MixPage mixPage = MixPage::volume;
    TimePoint lastPushInput;
    TimerHandle tick;
    long long frame = 0;
    // [/modes]

    // [grid] The session grid and its orientation.
    const SessionGrid& sessionGrid() const { return sessionGrid_; }
    SessionGrid& sessionGrid() { return sessionGrid_; }

private:
    SessionGrid sessionGrid_;

public:
    // [/grid]

    // [pads] The note pads, touch strip and tempo.
    /// The pads' and the tempo's state; tests set a scene through the mutable ones.
    const NotePads& notePads() const { return notePads_; }
    NotePads& notePads() { return notePads_; }
    const TempoTracker& tempoTracker() const { return tempoTracker_; }
    TempoTracker& tempoTracker() { return tempoTracker_; }

private:
    /// Starts the repeat again from now with the pads' period, or stops it.
    void updateRepeatTimer();
    /// Sends the pads' messages and does what their edit asks.
    void applyPads(const NotePads::Effects& effects);
    /// Applies an edit of the pads, marking the settings changed when it changed what they keep.
    void editPads(const std::function<NotePads::Effects()>& edit);
    void emitKeys(const std::vector<MIDIMessage>& messages);

    NotePads notePads_;
    ScalePage scalePage_{notePads_};
    TempoTracker tempoTracker_;
    TimerHandle repeatTimer_; ///< empty while no repeat runs

public:
    // [/pads]

    // [mixer] The mirror of Logic's mixer: LCD cells, names, faders, arm, selection, colours.
    const MixerMirror& mixer() const { return mixer_; }
    const StripStates& strips() const { return strips_; }
    /// For tests, which feed the units what the Bridge would.
    MixerMirror& mixer() { return mixer_; }
    StripStates& strips() { return strips_; }

private:
    StripStates::ColorSources trackColorSources() const;
    std::array<StripStates::Look, 8> stripLooks();

    MixerMirror mixer_;
    StripStates strips_;
    /// The Bridge's own timers: a strip's fader touch until its release, a lower button's hold
    /// until it arms.
    std::map<int, TimerHandle> faderRelease_, stripHoldTimers_;

public:
    // [/mixer]

    // [device] The device page and the plug-in navigation.
    const DevicePage& devicePage() const { return devicePage_; }

private:
    DevicePage devicePage_;

public:
    // [/device]

    // [keepers] Notices, the Logic probe, the settings.
    const Notices& notices() const { return notices_; }
    Notices& notices() { return notices_; }
    const LogicProbe& logicProbe() const { return logicProbe_; }
    const SettingsKeeper& settingsKeeper() const { return settingsKeeper_; }
    // [/keepers]

    // [setup] The setup page: brightness and the audio interface.
    /// The units behind the setup page, for tests to read and to place in a state.
    AudioInterface& audio() { return audio_; }
    const AudioInterface& audio() const { return audio_; }
    SetupPage& setup() { return setup_; }
    const SetupPage& setup() const { return setup_; }
    // [/setup]

private:
    Bridge(MIDIClient& midi, PushDeviceIO& push, LogicIO& logic, WorkQueue& queue, ScreenSink* screen,
           std::optional<std::filesystem::path> settingsPath);
    void installCallbacks();
    TimePoint now() const { return queue.clock().now(); }
    /// Work for later on the queue that runs only while the bridge exists.
    TimerHandle later(Duration delay, void (Bridge::*method)());
    /// The bridge's own start: the tick at once, the mixer page, Logic's assignment.
    void startWork();
    void sendPadSettings();
    void finishProbe(const std::string& reason);
    void saveNow();
    void startupProbe();
    static LEDFrame::Light launchpadColor(const LaunchpadModel::LED& led);

    ScreenSink* screen_;

    // [keepers-private]
    Notices notices_;
    LogicProbe logicProbe_;
    SettingsKeeper settingsKeeper_;
    TimerHandle saveWork_;
    TimerHandle probeWork_;
    TimerHandle startupProbe_;
    // [/keepers-private]

    // [setup-private]
    /// Sends what a turn or press on the setup page asked for, and shows its hint.
    void applySetupReply(const SetupPage::Reply& reply);
    AudioInterface audio_;
    SetupPage setup_{audio_};
    TimerHandle audioRestoreWork_;
    // [/setup-private]
};

} // namespace korvel
