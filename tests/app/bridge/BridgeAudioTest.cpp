// User stories of the audio tab of the setup page: what the Push reports, what turning the
// encoders writes to it, its echoes, the input link, clipping, and the choices put back after
// the Push reconnects.
#include "BridgeScenario.h"

#include "app/shell/SettingsFile.h"
#include "core/push/PushControl.h"

#include <functional>

namespace korvel::testing {
namespace {

using M = MIDIMessage;
using B = PushButton;
using P = PushAudio::Param;
using R = PushAudio::Reading;

// Plays encoder turns, button presses and simulated Push reports into the bridge, then checks what
// it writes back, which readings and choices it keeps, and what the hints, page and settings file
// show. Values travel as raw device numbers but are held as decibels, levels or option indexes, so
// one gain is raw 16 in a report and 12 dB in a reading. Time is simulated, so tests must step
// past the restore, the echo window and the save delay before measuring. The usual order is to
// start, open the tab, report values, forget the traffic, then play.
std::uint8_t raw(P p) {
    return rawValue(p);
}
// A release is the same controller message with value 0, so a test that holds a button has to send
// both edges itself.
M press(B b, bool down = true) {
    return M::controlChange(0, rawValue(b), down ? 127 : 0);
}
// Sends the press edge only, as `lower` does; the tab acts on the press, so the tests here send no
// release for display buttons.
M upper(int i) {
    return M::controlChange(0, PushControl::screenTopCC(i), 127);
}
M lower(int i) {
    return M::controlChange(0, PushControl::screenBottomCC(i), 127);
}
// Encoder k of the eight over the display; `delta` within −64…63, as the Push sends it.
M turn(int k, int delta) {
    // Negative steps wrap into seven bits: -1 becomes (-1 + 128) % 128 = 127, while 9 stays 9. The
    // controller number counts up from the first track encoder, so k must stay within 0 to 7.
    return M::controlChange(0, static_cast<std::uint8_t>(rawValue(PushEncoder::track1) + k),
                            static_cast<std::uint8_t>((delta + 128) % 128));
}

// The settings are asked for in two requests. Tests compare whole parameter lists, so the order
// inside each list has to match the order the bridge sends.
const std::vector<std::uint8_t> readA = {raw(P::input1Type), raw(P::input2Type), raw(P::input1Gain),
                                         raw(P::input2Gain), raw(P::outputRouting)};
const std::vector<std::uint8_t> readB = {raw(P::mainVolumeL), raw(P::phonesVolumeL), raw(P::sampleRate)};
// The overflow flags have a request of their own because they are polled more often than the
// settings.
const std::vector<std::uint8_t> clipRead = {raw(P::adcOverflow1), raw(P::adcOverflow2)};

// Adds to the scenario a fake source for the card's sample rate and helpers that speak in audio
// parameters. Nothing is reported by itself: a reading stays unknown until a test calls
// `pushReports`.
class BridgeAudioTest : public BridgeScenario {
protected:
    // The bridge isn't started here, because some tests first set `deviceRate` or write a settings
    // file and only then call `start`.
    void SetUp() override {
        // Each query is recorded by device name, so a test can check both which card was asked for
        // and how often.
        bridge->audio().setRateSource([this](const std::string& name) {
            deviceNamesAsked.push_back(name);
            return deviceRate;
        });
    }
    /// Started, past the restore after connecting, with nothing of it remembered.
    void start() {
        // The restore goes out a little over half a second after the Push connects, so one second
        // covers it. Forgetting the traffic afterwards keeps its reads out of every later count.
        startBridge();
        run(1s);
        pushDevice.forgetAudioTraffic();
    }
    // A failed ASSERT returns from this helper only, not from the test that called it, so the test
    // would carry on with the tab closed.
    void openAudioTab() {
        userPlays(press(B::setup));
        userPlays(press(B::setup, false));
        userPlays(upper(1));
        ASSERT_EQ(bridge->overlay, Overlay::setup);
        ASSERT_EQ(bridge->setup().tab(), 1);
    }
    // Delivers one reply holding all the readings and lets the bridge handle it before returning.
    // Putting two values in the same reply matters where one is to be ignored and the other taken.
    void pushReports(const std::vector<R>& readings) {
        pushDevice.reportAudio(readings);
        settle();
    }
    // Sends each delta as a message of its own, because the type and routing encoders add up
    // detents across messages.
    void turns(int k, const std::vector<int>& deltas) {
        for (int d : deltas)
            userPlays(turn(k, d));
    }
    // Counts only requests whose list matches `params` completely and in order; a request for some
    // of them doesn't count.
    std::size_t readsOf(const std::vector<std::uint8_t>& params) const {
        const auto& all = pushDevice.audioReads();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), params));
    }
    // Builds the page straight from the current state, so it works whether or not the tab is open.
    ScreenModel audioPage() {
        ScreenModel model;
        bridge->setup().buildAudio(model, queue.clock().now());
        return model;
    }
    // Gives an empty string when no hint is up, so a comparison fails with readable text instead
    // of reading an empty optional.
    std::string hintText() const {
        return bridge->notices().headerHint() ? bridge->notices().headerHint()->text : "";
    }

    // Empty means that the card tells no rate, in which case the page falls back on the rate the
    // Push reported.
    std::optional<double> deviceRate;
    std::vector<std::string> deviceNamesAsked;
};

TEST_F(BridgeAudioTest, TheOpenTabPollsThePushAndTheCardAndStopsWhenItCloses) {
    deviceRate = 48000;
    start();
    openAudioTab();
    // Advances in frame steps, since the polling under test happens as frames go by.
    run(2500ms, frameStep);
    // Clip state about four times a second, the settings once a second (after the tab's own
    // read), the card's rate every two seconds.
    EXPECT_GE(readsOf(clipRead), 9u);
    EXPECT_LE(readsOf(clipRead), 11u);
    EXPECT_EQ(readsOf(readA), 4u);
    EXPECT_EQ(readsOf(readB), 4u);
    EXPECT_EQ(deviceNamesAsked, (std::vector<std::string>{"Ableton Push 3", "Ableton Push 3"}));
    EXPECT_EQ(bridge->audio().readings().sampleRate, 48000);

    // Setup pressed again closes the tab. The traffic is forgotten but the list of names is not,
    // so its size must stay at the 2 reached above.
    userPlays(press(B::setup));
    pushDevice.forgetAudioTraffic();
    run(3s, frameStep);
    EXPECT_TRUE(pushDevice.audioReads().empty());
    EXPECT_EQ(deviceNamesAsked.size(), 2u);
}

TEST_F(BridgeAudioTest, RepliesFillTheStateAndUnknownDeviceValuesStayUnknown) {
    start();
    pushReports({{raw(P::input1Type), 1},
                 {raw(P::input2Type), 3}, // no such preamp type
                 {raw(P::input1Gain), 24},
                 {raw(P::input2Gain), 55},
                 {raw(P::outputRouting), 2}});
    // Volumes run backwards on the device: the level is 255 minus the raw value, so raw 0 is 255
    // and raw 55 is 200. The pair with parameter 99 must not disturb the others.
    pushReports({{raw(P::mainVolumeL), 0}, {raw(P::phonesVolumeL), 55}, {raw(P::sampleRate), 3}, {99, 7}});
    const AudioReadings& a = bridge->audio().readings();
    EXPECT_EQ(a.inputType[0], 1);
    EXPECT_EQ(a.inputType[1], std::nullopt);
    // Gain also runs backwards, in half decibels below raw 40: (40 - 24) / 2 = 8 dB. Raw 55 lies
    // past the bottom of the range and is held at 0 dB instead of going negative.
    EXPECT_EQ(a.inputGainDB[0], 8.0);
    EXPECT_EQ(a.inputGainDB[1], 0.0);
    // Routing is looked up, not counted: raw 0, 2 and 3 are options 0, 1 and 2. Raw 1 belongs to
    // no option, so the report of it below turns a known routing back into unknown.
    EXPECT_EQ(a.routing, 1);
    EXPECT_EQ(a.mainLevel, 255);
    EXPECT_EQ(a.phonesLevel, 200);
    EXPECT_EQ(a.pushRateIndex, 3);

    pushReports({{raw(P::outputRouting), 1}});
    EXPECT_EQ(bridge->audio().readings().routing, std::nullopt);
    // Reported values are the user's to keep only through the page.
    EXPECT_EQ(bridge->audio().choices().type[0], std::nullopt);

    // Not an audio reply: another command, or a broken message.
    bridge->handlePushSysex(PushSysex::message(PushSysex::Command::getAudioControls, Bytes{0x02}));
    bridge->handlePushSysex(PushSysex::setLEDBrightness(3));
    // This one lacks the closing F7. Its pair 02 7F names input 1's gain, so if it were accepted
    // the reading would leave 8 dB.
    bridge->handlePushSysex(Bytes{0xF0, 0x00, 0x21, 0x1D, 0x01, 0x01, 0x38, 0x02, 0x7F});
    EXPECT_EQ(bridge->audio().readings().inputGainDB[0], 8.0);
}

TEST_F(BridgeAudioTest, TheEchoOfAValueJustWrittenIsIgnoredForHalfASecond) {
    start();
    openAudioTab();
    struct Case {
        Duration replyAfter;
        double shownGain;
    };
    for (const Case& c : {Case{300ms, 12.5}, Case{600ms, 8.0}}) {
        SCOPED_TRACE(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(c.replyAfter).count()));
        // Lets the echo window of the previous round's write run out. Otherwise the report of raw
        // 16 below would itself be ignored, and the turn would start from the wrong value.
        run(1s);
        pushReports({{raw(P::input1Gain), 16}, {raw(P::input2Gain), 40}}); // 12 dB, 0 dB
        pushDevice.forgetAudioTraffic();
        userPlays(turn(1, 1));
        // One detent up is half a decibel, so raw 16 goes to 15 and the reading to 12.5 dB. That
        // is the value the early reply must not overwrite.
        ASSERT_EQ(pushDevice.audioWrites(), (std::vector<R>{{raw(P::input1Gain), 15}}));
        run(c.replyAfter);
        // The other input's value in the same reply is news either way.
        pushReports({{raw(P::input1Gain), 24}, {raw(P::input2Gain), 30}});
        EXPECT_EQ(bridge->audio().readings().inputGainDB[0], c.shownGain);
        EXPECT_EQ(bridge->audio().readings().inputGainDB[1], 5.0);
    }
}

TEST_F(BridgeAudioTest, EncodersStepTheInputsOutputsAndRoutingWithinTheirLimits) {
    start();
    openAudioTab();
    struct Case {
        const char* story;
        std::vector<R> reported;
        bool shift;
        int encoder;
        std::vector<int> deltas;
        std::vector<R> written;
    };
    const std::uint8_t type1 = raw(P::input1Type), type2 = raw(P::input2Type), gain1 = raw(P::input1Gain),
                       gain2 = raw(P::input2Gain), routing = raw(P::outputRouting);
    // Types and routing move one option per four detents, so two turns of 2 are enough. Gain moves
    // half a decibel per detent with at most four steps per message: a turn of 9 takes raw 20 to
    // 16, and with shift only to 19. Volumes write left and right together; phones at raw 155 are
    // level 100, and three ticks down give level 97, raw 158.
    const std::vector<Case> cases = {
        {"three detents of the type do nothing", {{type1, 0}}, false, 0, {1, 1, 1}, {}},
        {"the fourth steps it once", {{type1, 0}}, false, 0, {1, 1, 1, 1, 1}, {{type1, 1}}},
        {"turning back starts the count again", {{type2, 1}}, false, 2, {1, 1, 1, -1, -1, -1, -1}, {{type2, 0}}},
        {"no type past the last", {{type1, 2}}, false, 0, {2, 2}, {}},
        {"gain from 19.5 dB up three detents ends at 20 dB", {{gain1, 1}}, false, 1, {1, 1, 1}, {{gain1, 0}}},
        {"gain at 0 dB turned down", {{gain1, 40}}, false, 1, {-1}, {}},
        {"a fast turn moves at most 2 dB", {{gain2, 20}}, false, 3, {9}, {{gain2, 16}}},
        {"with shift half a decibel, however fast", {{gain2, 20}}, true, 3, {9}, {{gain2, 19}}},
        {"main 254 up gives 255 on both channels", {{raw(P::mainVolumeL), 1}}, false, 4, {1},
         {{raw(P::mainVolumeL), 0}, {raw(P::mainVolumeR), 0}}},
        {"main at 255 up", {{raw(P::mainVolumeL), 0}}, false, 4, {1}, {}},
        {"phones with shift, one level per tick", {{raw(P::phonesVolumeL), 155}}, true, 5, {-3},
         {{raw(P::phonesVolumeL), 158}, {raw(P::phonesVolumeR), 158}}},
        {"routing one option on", {{routing, 0}}, false, 6, {2, 2}, {{routing, 2}}},
        {"no routing past the last", {{routing, 3}}, false, 6, {4}, {}},
        {"the sample rate is not the Push's to change", {{raw(P::sampleRate), 1}}, false, 7, {4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        run(1s); // past any earlier write's echo
        // Detents left from one case would count in the next. The first case leaves three, so
        // without this the second would step on its first tick and again on its fifth.
        bridge->audio().forgetDetents();
        pushReports(c.reported);
        if (c.shift) userPlays(press(B::shift));
        // Comes after the report and the shift press, so that only what the turns write is
        // compared.
        pushDevice.forgetAudioTraffic();
        turns(c.encoder, c.deltas);
        if (c.shift) userPlays(press(B::shift, false));
        EXPECT_EQ(pushDevice.audioWrites(), c.written);
    }
    // These hold what the whole table left behind: routing from the case that moved it one option
    // on, type from the turn back to 0, and gain from raw 19, which is (40 - 19) / 2 = 10.5 dB.
    EXPECT_EQ(bridge->audio().choices().routing, 1);
    EXPECT_EQ(bridge->audio().choices().type[1], 0);
    EXPECT_EQ(bridge->audio().choices().gainDB[1], 10.5);
    EXPECT_EQ(bridge->audio().readings().phonesLevel, 97);
    EXPECT_EQ(hintText(), "Sample rate: Logic › File › Project Settings › Audio");
}

TEST_F(BridgeAudioTest, TurningAValueNotYetReportedAsksThePushAgain) {
    start();
    openAudioTab();
    pushReports({{raw(P::input1Gain), 30}});
    // Leaves out encoder 1, whose value was just reported, and encoder 7, which only shows where
    // the rate is set. A turn of 5 is past the four detents a type needs, so nothing is written
    // because the value is unknown, not because the count is short.
    for (int k : {0, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(k);
        pushDevice.forgetAudioTraffic();
        bridge->notices().clearHint();
        userPlays(turn(k, 5));
        EXPECT_TRUE(pushDevice.audioWrites().empty());
        EXPECT_EQ(pushDevice.audioReads(), (std::vector{readA, readB}));
        EXPECT_EQ(hintText(), "Reading the Push's audio settings…");
    }
}

TEST_F(BridgeAudioTest, LinkedInputsMoveTogetherAndTheChoicesAreSaved) {
    start();
    openAudioTab();
    pushReports({{raw(P::input1Type), 2}, {raw(P::input2Type), 0}, {raw(P::input1Gain), 20}, {raw(P::input2Gain), 40}});
    pushDevice.forgetAudioTraffic();

    userPlays(lower(0));
    EXPECT_TRUE(bridge->audio().linked());
    // Input 2 takes input 1's settings at once.
    EXPECT_EQ(pushDevice.audioWrites(), (std::vector<R>{{raw(P::input1Type), 2},
                                                        {raw(P::input2Type), 2},
                                                        {raw(P::input1Gain), 20},
                                                        {raw(P::input2Gain), 20}}));
    pushDevice.forgetAudioTraffic();
    userPlays(turn(1, 1));
    EXPECT_EQ(pushDevice.audioWrites(), (std::vector<R>{{raw(P::input1Gain), 19}, {raw(P::input2Gain), 19}}));

    // Input 2's own encoders are locked while the link is on. The hint is cleared each round so
    // that the second encoder has to raise it anew.
    for (int k : {2, 3}) {
        pushDevice.forgetAudioTraffic();
        bridge->notices().clearHint();
        userPlays(turn(k, 8));
        EXPECT_TRUE(pushDevice.audioWrites().empty()) << k;
        EXPECT_EQ(hintText(), "Input 2 follows input 1 (Link 1 & 2 is on)") << k;
    }

    // Saving is delayed, so the file is read only after the delay has passed.
    run(2500ms);
    const auto saved = SettingsFile::read(settingsPath);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->linkInputs);
    EXPECT_EQ(saved->input1Type, 2);
    EXPECT_EQ(saved->input2Type, 2);
    EXPECT_EQ(saved->input1GainDB, 10.5);
    EXPECT_EQ(saved->input2GainDB, 10.5);
    // Routing was never chosen on the page, so the file must hold no value for it.
    EXPECT_EQ(saved->outputRouting, std::nullopt);

    pushDevice.forgetAudioTraffic();
    userPlays(lower(0));
    EXPECT_FALSE(bridge->audio().linked());
    // Unlinking writes nothing: input 2 keeps the raw 19 it took over, and one detent down moves
    // it alone to 20.
    EXPECT_TRUE(pushDevice.audioWrites().empty());
    userPlays(turn(3, -1));
    EXPECT_EQ(pushDevice.audioWrites(), (std::vector<R>{{raw(P::input2Gain), 20}}));
}

// Each choice on the tab reaches the settings file on its own, a second or two later.
TEST_F(BridgeAudioTest, EachChoiceOnTheTabIsSavedByItself) {
    start();
    openAudioTab();
    pushReports({{raw(P::input1Type), 0},
                 {raw(P::input2Type), 0},
                 {raw(P::input1Gain), 40},
                 {raw(P::input2Gain), 40},
                 {raw(P::outputRouting), 0}});
    struct Case {
        const char* story;
        std::vector<M> played;
        std::function<void(const Settings&)> check;
    };
    const std::vector<Case> cases = {
        {"input 1's type", {turn(0, 1), turn(0, 1), turn(0, 1), turn(0, 1)},
         [](const Settings& s) { EXPECT_EQ(s.input1Type, 1); }},
        {"input 2's gain", {turn(3, 1)}, [](const Settings& s) { EXPECT_EQ(s.input2GainDB, 0.5); }},
        {"the routing", {turn(6, 2), turn(6, 2)}, [](const Settings& s) { EXPECT_EQ(s.outputRouting, 1); }},
        {"the link", {lower(0)}, [](const Settings& s) { EXPECT_TRUE(s.linkInputs); }},
        {"the link undone", {lower(0)}, [](const Settings& s) { EXPECT_FALSE(s.linkInputs); }},
    };
    // The cases build on each other: the last one undoes the link made by the one before it, so
    // the order matters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        run(2100ms); // past the last case's save
        // With the old file gone, the one read below must have been written because of this case.
        // The wait before it keeps a late save of the previous case from bringing the file back.
        std::filesystem::remove(settingsPath);
        bridge->audio().forgetDetents();
        for (const M& m : c.played)
            userPlays(m);
        run(2100ms);
        const auto saved = SettingsFile::read(settingsPath);
        ASSERT_TRUE(saved);
        c.check(*saved);
    }
}

TEST_F(BridgeAudioTest, AnOverflowReportShowsClipOnThatInputForAboutASecond) {
    start();
    openAudioTab();
    userPlays(lower(0)); // linked: column 3 is dim, but a clip shows through
    pushReports({{raw(P::input1Gain), 40}, {raw(P::input2Gain), 40}});
    pushReports({{raw(P::adcOverflow1), 0}, {raw(P::adcOverflow2), 1}});
    struct Case {
        Duration after;
        bool clipping;
    };
    // The waits add up: the checks fall at 0, 900 and 1100 ms after the report, so the badge has
    // to go out between the last two.
    for (const Case& c : {Case{0ms, true}, Case{900ms, true}, Case{200ms, false}}) {
        run(c.after);
        const ScreenModel page = audioPage();
        const auto& gain2 = page.columns[3];
        SCOPED_TRACE(c.clipping ? "clipping" : "over");
        const std::vector<ScreenModel::Badge> clip = {{"CLIP", ScreenAccent::rec}};
        EXPECT_EQ(gain2.badges, c.clipping ? clip : std::vector<ScreenModel::Badge>{});
        EXPECT_EQ(gain2.color, c.clipping ? ScreenAccent::rec : ScreenAccent::audio);
        // The link dims input 2's column, and a clip lifts that for as long as the badge shows.
        EXPECT_EQ(gain2.dim, !c.clipping);
        EXPECT_TRUE(page.columns[1].badges.empty());
    }
}

TEST_F(BridgeAudioTest, AfterReconnectingTheStoredChoicesAreWrittenBeforeTheFirstRead) {
    Settings stored;
    stored.input1Type = 1;
    stored.input2Type = 2;
    stored.input1GainDB = 6;
    stored.input2GainDB = 12.5;
    stored.outputRouting = 2;
    // The file has to exist before `start`, so that the bridge comes up with these choices stored.
    ASSERT_TRUE(SettingsFile::write(settingsPath, stored));
    start();
    pushDevice.unplug();
    run(1500ms);
    ASSERT_FALSE(device->isConnected());

    SimulatedPush again(*service);
    // Waits in 10 ms steps for up to 3 s, so the time of connecting is known closely enough for
    // the 550 ms check below.
    for (int i = 0; i < 300 && !device->isConnected(); ++i) {
        queue.advance(10ms);
        settle();
        again.pump();
    }
    ASSERT_TRUE(device->isConnected());
    run(550ms);
    again.pump();
    // Nothing may be written yet 550 ms after connecting; 100 ms later everything must be there.
    EXPECT_TRUE(again.audioWrites().empty());
    run(100ms);
    again.pump();

    // The lists of writes and reads are kept apart and can't show which came first, so the order
    // is taken from the full message log. Command 0x37 sets values and 0x38 asks for them.
    std::vector<M> audioMessages;
    for (const M& m : again.all()) {
        const auto* s = m.as<M::Sysex>();
        const auto parsed = s ? PushSysex::parse(s->bytes) : std::nullopt;
        if (parsed && (parsed->command == 0x37 || parsed->command == 0x38)) audioMessages.push_back(m);
    }
    // All five choices travel in one message, turned back into raw values: 6 dB is 40 - 12 = 28,
    // 12.5 dB is 40 - 25 = 15, and routing option 2 is raw 3.
    const std::vector<M> expected = {
        M::sysex(PushAudio::set({{P::input1Type, 1},
                                 {P::input1Gain, 28},
                                 {P::input2Type, 2},
                                 {P::input2Gain, 15},
                                 {P::outputRouting, 3}})),
        M::sysex(PushAudio::get({P::input1Type, P::input2Type, P::input1Gain, P::input2Gain, P::outputRouting})),
        M::sysex(PushAudio::get({P::mainVolumeL, P::phonesVolumeL, P::sampleRate})),
    };
    EXPECT_EQ(audioMessages, expected);
}

TEST_F(BridgeAudioTest, HandEditedChoicesOutsideTheDevicesTablesAreNotWritten) {
    std::ofstream(settingsPath) << R"({"aftertouchMode": 0, "displayBrightness": 255, "inKey": true,
        "interval": 3, "layoutKind": 0, "ledBrightness": 127, "octave": 3, "repeatRate": 2, "rootNote": 0,
        "scaleIndex": 0, "tempo": 120, "touchStripModWheel": false,
        "input1Type": 7, "input2Type": -1, "input2GainDB": 30, "outputRouting": 5})";
    start();
    pushDevice.forgetAudioTraffic();
    bridge->applyStoredAudioSettings();
    settle();
    // Types 7 and -1 and routing 5 match no option and are dropped, while a gain of 30 dB is held
    // at the 20 dB limit, raw 0. Input 1's gain isn't in the file, so nothing is written for it.
    EXPECT_EQ(pushDevice.audioWrites(), (std::vector<R>{{raw(P::input2Gain), 0}}));
    EXPECT_EQ(bridge->audio().choices().routing, std::nullopt);
    EXPECT_EQ(bridge->audio().choices().type[0], std::nullopt);
}

TEST_F(BridgeAudioTest, AudioTrafficIsTracedWhenAsked) {
    LogCapture log;
    // Switched on before `start` so that the restore's read is traced too. The flag is global, so
    // it is switched off again before the checks, or later tests would trace as well.
    Log::midiTrace = true;
    start();
    openAudioTab();
    pushReports({{raw(P::input1Gain), 24}, {raw(P::sampleRate), 1}});
    Log::midiTrace = false;
    EXPECT_EQ(log.count("→ push audio F0 00 21 1D 01 01 38 1A 1B 02 03 11 F7"), 2u); // the restore's and the tab's
    // Replies are logged in decimal as parameter=value, unlike the requests, which are logged as
    // hex bytes.
    EXPECT_EQ(log.count("push → audio 2=24 13=1\n"), 1u);
}

TEST_F(BridgeAudioTest, ThePageShowsWhatIsKnownAndAnEllipsisForTheRest) {
    start();
    using Bar = ScreenModel::Column::Bar;
    ScreenModel page = audioPage();
    EXPECT_EQ(page.header, "Audio");
    EXPECT_EQ(page.headerDetail, "Push 3 audio interface");
    const std::vector<ScreenModel::Group> separate = {{0, 2, "Input 1"}, {2, 2, "Input 2"}, {4, 3, "Output"},
                                                      {7, 1, "Clock"}};
    EXPECT_EQ(page.groups, separate);
    ASSERT_EQ(page.columns.size(), 8u);
    const std::vector<std::string> titles = {"Type", "Gain", "Type", "Gain", "Main", "Phones", "Routing", "Sample rate"};
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.columns[i].title, titles[i]);
        EXPECT_EQ(page.columns[i].value, "…");
        EXPECT_EQ(page.columns[i].bar, Bar::none());
        EXPECT_EQ(page.columns[i].color, ScreenAccent::audio);
        EXPECT_FALSE(page.columns[i].dim);
    }
    EXPECT_EQ(page.columns[6].subtitle, "");
    EXPECT_EQ(page.columns[7].subtitle, "set in Logic");
    EXPECT_FALSE(page.columns[7].bigValue);

    // Leaves input 2 out on purpose, so known and unknown columns stand side by side. Raw 15 is
    // level 240 for the main volume, and raw 255 is level 0 for the phones, shown as -90.0 dB with
    // an empty bar.
    pushReports({{raw(P::input1Type), 1},
                 {raw(P::input1Gain), 15},
                 {raw(P::outputRouting), 2},
                 {raw(P::mainVolumeL), 15},
                 {raw(P::phonesVolumeL), 255}});
    page = audioPage();
    const std::vector<std::string> options = {"Line", "Inst.", "High"};
    EXPECT_EQ(page.columns[0].value, "");
    EXPECT_EQ(page.columns[0].bar, Bar::choice(options, 1));
    EXPECT_EQ(page.columns[1].value, "+12.5 dB");
    EXPECT_EQ(page.columns[1].bar, Bar::level(12.5 / 20));
    EXPECT_EQ(page.columns[2].value, "…");
    EXPECT_EQ(page.columns[4].value, "0.4 dB"); // level 240
    EXPECT_EQ(page.columns[4].bar, Bar::level(240.0 / 255));
    EXPECT_EQ(page.columns[5].value, "-90.0 dB");
    EXPECT_EQ(page.columns[5].bar, Bar::level(0));
    EXPECT_EQ(page.columns[6].subtitle, "Phones 3/4");
    EXPECT_EQ(page.columns[6].value, "Out 1/2");
    EXPECT_EQ(page.columns[6].bar, Bar::none());

    // The card's rate first, the Push's own when the card tells none; a rate value the Push has
    // no entry for is no rate.
    struct Case {
        std::optional<double> cardRate;
        int pushRate;
        std::string shown;
    };
    const std::vector<Case> rates = {{44100, 3, "44.1 kHz"}, {std::nullopt, 1, "48 kHz"}, {std::nullopt, 9, "…"}};
    for (const Case& c : rates) {
        SCOPED_TRACE(c.shown);
        deviceRate = c.cardRate;
        run(2s); // the card's rate is read at most every two seconds
        // The tab isn't open here, so no frame polls the card; this call does, once the two
        // seconds since the last query are over.
        bridge->audio().poll(queue.clock().now());
        pushReports({{raw(P::sampleRate), c.pushRate}});
        page = audioPage();
        EXPECT_EQ(page.columns[7].value, c.shown);
        EXPECT_EQ(page.columns[7].bigValue, c.shown != "…");
    }

    userPlays(press(B::setup));
    userPlays(upper(1));
    userPlays(lower(0));
    ASSERT_TRUE(bridge->audio().linked());
    page = audioPage();
    const std::vector<ScreenModel::Group> linked = {
        {0, 4, "Inputs 1 & 2 · linked", ScreenAccent::audio}, {4, 3, "Output"}, {7, 1, "Clock"}};
    EXPECT_EQ(page.groups, linked);
    EXPECT_FALSE(page.columns[0].dim);
    EXPECT_FALSE(page.columns[1].dim);
    EXPECT_TRUE(page.columns[2].dim);
    EXPECT_TRUE(page.columns[3].dim);
    // Input 2's type was never reported; linking alone makes it known.
    EXPECT_EQ(page.columns[2].bar, Bar::choice(options, 1)); // input 2 took input 1's type
}

} // namespace
} // namespace korvel::testing
