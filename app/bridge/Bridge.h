#pragma once
// The controller: keeps the modes and modifiers, routes every Push event, every Mackie Control
// and Launchpad change and every clock byte to the unit that owns that task, sends what the
// units return through the Push link and LogicIO (the only doors to the devices), and runs the
// tick. Every method runs on the work queue, `start` (called once by the program) included.
// The routing is split into files by task (buttons, encoders, notes, mixer, setup, ...).

#include "app/bridge/BridgeModes.h"
#include "app/bridge/DevicePage.h"
#include "app/bridge/LogicProbe.h"
#include "app/bridge/MixerMirror.h"
#include "app/bridge/NotePads.h"
#include "app/bridge/Notices.h"
#include "app/bridge/ScalePage.h"
#include "app/bridge/SessionGrid.h"
#include "app/bridge/SettingsKeeper.h"
#include "app/bridge/SetupPage.h"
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

    // --- Life cycle -----------------------------------------------------------------------------
    /// Loads the settings, starts the Push link, the Logic ports and the tick.
    void start();
    /// The same for a bridge taking over links that run already: everything but their start.
    void startOnRunningLinks();
    /// Cancels this bridge's timers and delayed work, the tick included, and sends nothing (a
    /// press already sent is still released): the links are left as they are, for a new bridge
    /// to take over.
    void retire();
    /// The shutdown work of the program, on the queue: timers stopped, notes off, Push handed back.
    void shutdown();

    // --- What arrives ---------------------------------------------------------------------------
    /// Entry for every Push event, from the Push link and from the test port.
    void handle(const PushEvent& event);
    /// What arrives on "Push 3 Test Input": F0 7D 50 F7 starts a probe, anything else is read as
    /// if the Push had sent it.
    void handleTestInput(const std::vector<MIDIMessage>& messages);
    /// The Push's User Port has just been connected: brightness and pad settings go out.
    void onPushConnected();
    /// The link's set-up has put its default pad settings in: the user's go out again.
    void onPushSetUp();
    void handlePushSysex(const Bytes& bytes);
    void onMCU(const std::vector<MCUModel::Change>& changes);
    void onLaunchpad(const std::vector<LaunchpadModel::Change>& changes);
    void onClock(std::uint8_t status);
    void onTick();

    // --- What the user asks for (also how tests set a scene) ------------------------------------
    void handleButton(PushButton button, bool pressed);
    void handleEncoder(PushEncoder encoder, int delta);
    void handlePad(int column, int row, std::uint8_t velocity, bool on);
    void setScreenMode(ScreenMode mode);
    /// A press and release of `command` on "Push 3 Commands", with a notification unless quiet.
    void command(Command command, bool quiet = false);
    /// Presses SMPTE/BEATS twice, 0.8 s apart, to learn whether Logic reads the Mackie input.
    /// Does nothing while a probe runs or before Logic has connected the Mackie emulation.
    void probeLogic(const std::string& reason);
    /// Presses one of Logic's assignment buttons when Logic is not where the page wants it (on
    /// the device page: one step of the plug-in navigator); presses not forced by the user are
    /// spaced out.
    void reconcileAssignment(bool force);
    /// Scrolls Logic's Live Loops window by tracks through the Launchpad's arrows.
    void lpScrollTracks(int delta);
    /// Toggles the strip's record arm in Logic and shows the new state at once.
    void toggleArm(int strip);
    /// Three detents in one direction step the track's colour.
    void trackColorEncoder(int strip, int delta);
    /// Shows `text` as the display notification until now + `seconds`, replacing any earlier one.
    void notify(const std::string& text, Duration seconds);
    /// The same for the header hint.
    void hint(const std::string& text, Duration seconds);

    // --- Settings -------------------------------------------------------------------------------
    void loadSettings();
    /// One write, one second after the last request.
    void scheduleSave();
    /// Writes the settings now when they differ from the file's, pending save or not; for
    /// the shutdown, so that no change is lost with the process.
    void saveIfChanged();
    /// The persisted values, gathered from their owners.
    Settings currentSettings() const;
    /// The user's audio-interface choices, put back after every connection.
    void applyStoredAudioSettings();
    /// The Mackie host profile in force: the one the settings fix, else the one the handshake
    /// points to.
    const MackieHost& mackieHost() const;

    // --- What goes out each tick ----------------------------------------------------------------
    /// The whole display for this tick: shared header, status and messages, then one page.
    ScreenModel buildScreen();
    void buildDevice(ScreenModel& model);
    /// The wanted colour of every button and pad, for the Push link to show.
    LEDFrame ledFrame();
    /// Dark Launchpad colours brightened so that the brightest channel is 190.
    static RGB ledLift(RGB rgb);

    // --- The units, for tests to read and to place in a scene -----------------------------------
    const NotePads& notePads() const { return notePads_; }
    NotePads& notePads() { return notePads_; }
    const TempoTracker& tempoTracker() const { return tempoTracker_; }
    TempoTracker& tempoTracker() { return tempoTracker_; }
    const SessionGrid& sessionGrid() const { return sessionGrid_; }
    SessionGrid& sessionGrid() { return sessionGrid_; }
    const MixerMirror& mixer() const { return mixer_; }
    MixerMirror& mixer() { return mixer_; }
    const StripStates& strips() const { return strips_; }
    StripStates& strips() { return strips_; }
    const DevicePage& devicePage() const { return devicePage_; }
    const Notices& notices() const { return notices_; }
    Notices& notices() { return notices_; }
    const LogicProbe& logicProbe() const { return logicProbe_; }
    const SettingsKeeper& settingsKeeper() const { return settingsKeeper_; }
    const AudioInterface& audio() const { return audio_; }
    AudioInterface& audio() { return audio_; }
    const SetupPage& setup() const { return setup_; }
    SetupPage& setup() { return setup_; }

    // --- The Bridge's own state: the devices, the modes and modifiers, the tick -----------------
    WorkQueue& queue;
    MIDIClient& midi;
    PushDeviceIO& push;
    LogicIO& logic;

    PadMode padMode = PadMode::note;
    ScreenMode screenMode = ScreenMode::mix;
    Overlay overlay = Overlay::none;
    bool userMode = false;
    bool shift = false, selectHeld = false, muteHeld = false, soloHeld = false, stopClipHeld = false;
    MixPage mixPage = MixPage::volume;
    TimePoint lastPushInput;
    TimerHandle tick;
    long long frame = 0;

private:
    Bridge(MIDIClient& midi, PushDeviceIO& push, LogicIO& logic, WorkQueue& queue, ScreenSink* screen,
           std::optional<std::filesystem::path> settingsPath);
    void installCallbacks();
    TimePoint now() const { return queue.clock().now(); }
    /// Work for later on the queue that runs only while the bridge exists.
    TimerHandle later(Duration delay, void (Bridge::*method)());
    /// The bridge's own start: the tick at once, the mixer page, Logic's assignment.
    void startWork();

    // Routing, by task; each passes the event to its unit and sends what comes back.
    /// True when user mode consumed the event (then it takes no other route).
    bool handleUserMode(const PushEvent& event);
    void handleScreenTop(int index, bool pressed);
    void handleScreenBottom(int index, bool pressed);
    void handlePadPressure(int column, int row, std::uint8_t pressure);
    void handleTouchStrip(std::uint16_t value);
    void tapTempo();
    /// Moves Logic's fader of strip 0–8 by encoder steps, touching it first and letting go
    /// 0.35 s after the last step.
    void moveFader(int strip, int delta);
    /// Back to Logic's own colour for the track.
    void clearTrackColor(int strip);
    void setupEncoder(int index, int delta);
    /// Scrolls the Live Loops window until its selected track is the mixer's.
    void alignLiveLoopsWithMixer();
    /// Presses Logic's button `note` and releases it `holdFor` later (at once when zero).
    void pressStripButton(std::uint8_t note, Duration holdFor);
    /// Ends arm toggles Logic ignored and expired arm overrides.
    void checkArmState();
    void allNotesOff();
    /// Re-reads both LCD lines into cells, track names and the whole-line message.
    void updateLCDCells();
    /// The strip's track colour, when one is known.
    std::optional<RGB> trackColorIfKnown(int strip);
    StripStates::ColorSources trackColorSources() const;
    std::array<StripStates::Look, 8> stripLooks();
    void buildMix(ScreenModel& model);
    void buildSetup(ScreenModel& model);
    /// The lower labels: track names in their tints, active where the strip shows selected.
    std::vector<ScreenModel::Label> trackLabels();
    static LEDFrame::Light launchpadColor(const LaunchpadModel::LED& led);
    /// Clip, state and sample-rate polls while the audio tab is open.
    void pollAudioPage();
    /// Audio-control messages to the Push (dropped while it has no User Port), traced.
    void sendAudio(const std::vector<Bytes>& messages);
    /// Sends what a turn or press on the setup page asked for, and shows its hint.
    void applySetupReply(const SetupPage::Reply& reply);
    /// Starts the repeat again from now with the pads' period, or stops it.
    void updateRepeatTimer();
    /// Sends the pads' messages and does what their edit asks.
    void applyPads(const NotePads::Effects& effects);
    /// Applies an edit of the pads, marking the settings changed when it changed what they keep.
    void editPads(const std::function<NotePads::Effects()>& edit);
    void emitKeys(const std::vector<MIDIMessage>& messages);
    void sendPadSettings();
    void finishProbe(const std::string& reason);
    void saveNow();
    void startupProbe();
    /// Hands the profile in force to the units that read it.
    void applyMackieHost();

    ScreenSink* screen_;
    NotePads notePads_;
    ScalePage scalePage_{notePads_};
    TempoTracker tempoTracker_;
    SessionGrid sessionGrid_;
    MixerMirror mixer_;
    StripStates strips_;
    DevicePage devicePage_;
    Notices notices_;
    LogicProbe logicProbe_;
    SettingsKeeper settingsKeeper_;
    AudioInterface audio_;
    SetupPage setup_{audio_};

    TimerHandle repeatTimer_; ///< empty while no repeat runs
    /// A strip's fader touch until its release, a lower button's hold until it arms.
    std::map<int, TimerHandle> faderRelease_, stripHoldTimers_;
    TimerHandle saveWork_, probeWork_, startupProbe_, audioRestoreWork_;
    /// The settings' "mackieHost": kept as read, so that a save keeps it.
    std::optional<MackieHostKind> fixedHost_;
};

} // namespace korvel
