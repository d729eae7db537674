#pragma once
// The controller: holds the whole state of the Push-to-Logic mapping, receives every Push
// event, every Mackie Control and Launchpad change and every clock byte, and decides what goes
// to Logic, to the Push LEDs and to the display. Every method runs on the work queue, `start`
// (called once by the program) included.
// The methods are split into files by task (dispatch, tick, settings, mixer, ...).

#include "app/bridge/AudioSetupState.h"
#include "app/bridge/BridgeModes.h"
#include "app/logic/LogicIO.h"
#include "app/push/PushDeviceIO.h"
#include "app/runtime/WorkQueue.h"
#include "core/color/RGB.h"
#include "core/music/NoteLayout.h"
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
    static constexpr Duration audioRestoreDelay = std::chrono::milliseconds(600);
    static constexpr Duration commandNotice = std::chrono::seconds(1);
    /// Touch-strip flags: pitch bend, or modulation wheel, each with LEDs following the finger.
    static constexpr std::uint8_t touchStripPitchBend = 0x68;
    static constexpr std::uint8_t touchStripModWheelFlags = 0x6C;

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
    /// The text that changes whenever a persisted value does.
    std::string settingsSignature() const;
    Settings currentSettings() const;

    // --- Handlers of the other tasks ---------------------------------------------------------------
    void handleButton(PushButton button, bool pressed);
    void handleScreenTop(int index, bool pressed);
    void handleScreenBottom(int index, bool pressed);
    void handleEncoder(PushEncoder encoder, int delta);
    void handlePad(int column, int row, std::uint8_t velocity, bool on);
    void handlePadPressure(int column, int row, std::uint8_t pressure);
    void handleTouchStrip(std::uint16_t value);
    void updateRepeatTimer();
    /// Moves the pads by octaves within the layout's limits; held notes are released.
    void changeOctave(int delta);
    /// Scrolls Logic's Live Loops window by tracks through the Launchpad's arrows.
    void lpScrollTracks(int delta);
    void tapTempo();
    /// Moves Logic's fader of strip 0–8 by encoder steps, touching it first and letting go
    /// 0.35 s after the last step.
    void moveFader(int strip, int delta);
    /// Remembers the turned strip, whose LCD cells then hold still for a moment.
    void noteStripTurn(int strip);
    /// Three detents in one direction step the track's colour.
    void trackColorEncoder(int strip, int delta);
    /// Back to Logic's own colour for the track.
    void clearTrackColor(int strip);
    void setupEncoder(int index, int delta);
    void scaleEncoder(int index, int delta);
    void audioEncoder(int index, int delta);
    /// Learns from Logic's LEDs whether tracks are Launchpad rows or columns (unless the user chose).
    void detectLaunchpadOrientation();
    /// Scrolls the Live Loops window until its selected track is the mixer's.
    void alignLiveLoopsWithMixer();
    void toggleInputLink();
    /// Presses Logic's button `note` and releases it `holdFor` later (at once when zero).
    void pressStripButton(std::uint8_t note, Duration holdFor);
    /// Toggles the strip's record arm in Logic and shows the new state at once.
    void toggleArm(int strip);
    /// The user selected the strip: shown as selected until Logic agrees or 3 s pass.
    void expectSelection(int strip);
    /// Ends arm toggles Logic ignored and expired arm overrides.
    void checkArmState();
    void allNotesOff();
    void handlePushSysex(const Bytes& bytes);
    void applyStoredAudioSettings();
    void onMCU(const std::vector<MCUModel::Change>& changes);
    /// Re-reads both LCD lines into cells, track names and the whole-line message.
    void updateLCDCells();
    /// The strip whose cells are held still because its encoder was just turned.
    std::optional<int> frozenStrip() const;
    /// Learns Logic's level text for the strip's current fader position.
    void captureLogicFaderText(int strip);
    /// Keeps Logic's time display in Bars/Beats; at most three tries until it is seen there.
    void preferBeatsTimeDisplay();
    /// The track name, or "Track 1" … "Track 8" when Logic gave none.
    std::string stripName(int strip) const;
    /// The 14-bit position to show: the user's move, then what was just sent, then Logic's.
    std::uint16_t displayFader(int strip) const;
    /// The level text under a strip: what Logic printed for the position when known.
    std::string volumeText(int strip) const;
    /// A level computed from a 14-bit position, e.g. "-∞ dB", "+6.0 dB".
    static std::string faderText(std::uint16_t position);
    void onLaunchpad(const std::vector<LaunchpadModel::Change>& changes);
    void onClock(std::uint8_t status);
    /// Presses one of Logic's assignment buttons when Logic is not where the page wants it;
    /// presses not forced by the user are spaced out.
    void reconcileAssignment(bool force);
    /// The wanted colour of every button and pad, for the Push link to show.
    LEDFrame ledFrame();
    /// Dark Launchpad colours brightened so that the brightest channel is 190.
    static RGB ledLift(RGB rgb);
    /// Whether the strip is shown as armed: the user's toggle at once, then Logic's LEDs.
    bool armLit(int strip) const;
    bool armLightBlinking(int strip) const;
    /// Whether the strip is shown as selected; a pending selection wins until Logic agrees.
    bool shownSelected(int strip);
    /// The strip's track colour, when one is known.
    std::optional<RGB> trackColorIfKnown(int strip);
    /// The audio page's input-link flag.
    bool audioLinked() const;
    /// Takes the insert names from the LCD while Logic shows the track's insert chain.
    void readInsertNames();
    /// Logic's plug-in view, from its assignment display, Plug-in LED and channel view.
    PluginView pluginView() const;

    // --- Pages ---------------------------------------------------------------------------------
    /// The whole display for this tick: shared header, status and messages, then one page.
    ScreenModel buildScreen();
    void buildMix(ScreenModel& model);
    void buildDevice(ScreenModel& model);
    void buildScale(ScreenModel& model);
    void buildSetup(ScreenModel& model);
    void buildOverview(ScreenModel& model);
    /// The setup page's audio tab, after `buildSetup` has filled what both tabs share.
    void buildAudioSetup(ScreenModel& model);
    /// The lower labels: track names in their tints, active where the strip shows selected.
    std::vector<ScreenModel::Label> trackLabels();
    std::optional<RGB> resolvedTrackColor(int strip);
    /// A track colour made light enough to read as label text.
    static RGB labelTint(RGB rgb);
    /// The pad mode, layout and repeat in a few words, e.g. "Pads: D Dorian · Repeat 1/8".
    std::string padSummary() const;
    struct PressureOptions {
        std::vector<std::string> options;
        int selected;
    };
    PressureOptions pressureOptions() const;

    // --- Plug-in navigation and the audio page ---------------------------------------------------
    /// The insert reconciler of the device page.
    void reconcileDevice(bool force);
    /// Clip, state and sample-rate polls while the audio tab is open.
    void pollAudioPage();
    /// One audio-control message to the Push (dropped while it has no User Port), traced.
    void sendAudio(const Bytes& message);
    /// Writes the settings, in messages of five, and ignores their echo for a moment.
    void setAudio(const std::vector<PushAudio::Setting>& settings);
    /// −1, 0 or +1: one step per `threshold` ticks of encoder `index` in one direction.
    int detent(int index, int ticks, int threshold);
    /// Input 0 or 1 (both while linked) to preamp type `type`, remembered as the user's choice.
    void setInputType(int input, int type);
    /// Input 0 or 1 (both while linked) to `dB`, remembered as the user's choice.
    void setInputGain(int input, double dB);

    // --- State ----------------------------------------------------------------------------------
    // Shared by the task files and read by the page builder and the tests; written only on the queue.
    struct TimedText {
        std::string text;
        TimePoint until;
    };
    struct ArmWatch {
        int strip;
        std::string name;
        TimePoint pressed;
        bool wasArmed;
    };
    struct ArmOverride {
        bool armed;
        TimePoint until;
    };
    struct HeldNote {
        std::uint8_t note, velocity;
    };
    struct StripTurn {
        int strip;
        TimePoint time;
        std::optional<std::string> overlayText;
    };
    struct PendingSelect {
        int strip;
        TimePoint until;
    };
    struct LogicFaderText {
        std::string text;
        std::uint16_t value;
        TimePoint time;
    };
    struct FaderSent {
        std::uint16_t value;
        TimePoint time;
    };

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
    bool lpRotated = true;
    std::optional<bool> lpOrientationOverride;
    TimePoint lastAlignAttempt = distantPast;
    int alignFailures = 0;
    bool lpWasOnline = false;
    // [/grid]

    // [pads] The note pads, touch strip and tempo.
    NoteLayout noteLayout{};
    bool accent = false;
    bool repeatEnabled = false;
    int repeatRate = 2;
    std::map<std::pair<int, int>, HeldNote> heldPads; ///< by (column, row)
    TimerHandle repeatTimer;                          ///< empty while no repeat runs
    PushAftertouchMode aftertouchMode = PushAftertouchMode::channel;
    bool touchStripModWheel = false;
    double tempo = 120.0;
    std::vector<TimePoint> tapTimes, clockTickTimes;
    TimePoint clockBurstTick = distantPast; ///< newest tick found in a burst of clock bytes
    std::vector<std::pair<double, bool>> clockReadings; ///< tempo, externalClock before each recent tick
    bool externalClock = false;
    TimePoint lastClockTick = distantPast;
    // [/pads]

    // [mixer] The mirror of Logic's mixer: LCD cells, names, faders, arm, selection, colours.
    std::map<int, TimerHandle> faderRelease;
    std::map<int, std::uint16_t> faderShadow;
    std::map<int, TimerHandle> stripHoldTimers;
    std::optional<ArmWatch> armWatch;
    std::map<int, ArmOverride> armOverride;
    std::map<int, std::vector<TimePoint>> armLightChanges;
    std::array<std::string, 8> upperCells{}, lowerCells{};
    std::array<std::string, 8> trackNames{};
    std::string lastLCDMessage;
    TimePoint lastArmPress = distantPast;
    std::optional<StripTurn> stripTurn;
    bool lcdResyncPending = false;
    std::optional<PendingSelect> pendingSelect;
    TimePoint lastSelectPress = distantPast;
    std::map<std::string, int> customTrackColors;
    std::map<int, RGB> stripColorMemo;
    std::array<int, 8> colorDetentAccum{};
    TimePoint lastSelectionChange = distantPast;
    std::map<std::uint16_t, std::string> learnedFaderText;
    std::map<int, LogicFaderText> lastLogicFaderText;
    std::map<int, FaderSent> lastFaderSent;
    // [/mixer]

    // [device] The device page and the plug-in navigation.
    bool deviceInstrumentView = false;
    std::array<std::string, 8> insertNames{};
    int deviceSlot = 1;
    bool deviceNeedsRefresh = false, deviceSlotRequested = false, insertNamesFresh = false;
    std::string deviceTrackName;
    TimePoint lastAssignmentPress = distantPast;
    // [/device]

    // [keepers] Notices, the Logic probe, the settings.
    std::optional<TimedText> notification;
    std::optional<TimedText> headerHint;
    bool probeActive = false, probeAnswered = false;
    TimePoint lastProbe = distantPast;
    std::optional<bool> logicListening;
    std::string displayTime;
    TimerHandle saveWork;
    std::string lastSignature;
    bool mcuWasConnected = false;
    int beatsSwitchTries = 0;
    TimePoint lastBeatsSwitch = distantPast;
    // [/keepers]

    // [setup] The setup page: brightness and the audio interface.
    int setupTab = 0;
    AudioSetupState audio;
    /// The rate in hertz of the platform audio device whose name contains the text; tests give
    /// their own.
    std::function<std::optional<double>(const std::string&)> audioDeviceSampleRate = &Bridge::platformAudioRate;
    /// How many have joined an endpoint's network session; absent when the endpoint has none.
    std::function<std::optional<std::size_t>(std::string_view endpoint)> networkParticipants;
    int ledBrightness = 127;
    int displayBrightness = 255;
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
    /// The settings file's settings; absent when there is none or it cannot be read, which is
    /// logged and the file moved aside.
    std::optional<Settings> readSettingsFile();
    void startupProbe();
    static LEDFrame::Light launchpadColor(const LaunchpadModel::LED& led);
    /// Asks for the inputs and routing, then for the output levels and the Push's rate.
    void requestAudioState();
    static std::optional<double> platformAudioRate(const std::string& deviceName);

    ScreenSink* screen_;

    // [keepers-private]
    std::optional<std::filesystem::path> settingsPath_;
    /// What the settings file holds, as far as this process knows; absent until loaded.
    std::optional<Settings> storedSettings_;
    /// The last save failed (and was logged).
    bool saveFailing_ = false;
    /// An unreadable file that could not be moved aside: it is not written over.
    bool savesHeld_ = false;
    // Read by the entry point when it starts the network sessions; kept so a save keeps it.
    std::optional<NetworkMIDISettings> networkMIDISettings_;
    TimerHandle probeWork_;
    TimerHandle startupProbe_;
    // [/keepers-private]

    // [setup-private]
    TimerHandle audioRestoreWork_;
    // [/setup-private]
};

} // namespace korvel
