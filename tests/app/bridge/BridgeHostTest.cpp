// User stories of the Mackie hosts: a host speaking Ardour's dialect of the handshake, the
// profile told from it or fixed by the settings, and what the profile changes on the Push.
#include "BridgeScenario.h"
#include "app/shell/SettingsFile.h"
#include "core/push/PushControl.h"

namespace korvel::testing {
namespace {

using M = MIDIMessage;
using Dialect = SimulatedLogic::Dialect;

// `delta` within −64…63, as the Push sends it.
M turn(PushEncoder e, int delta) {
    return M::controlChange(0, rawValue(e), static_cast<std::uint8_t>((delta + 128) % 128));
}

Bytes underType(Bytes bytes, std::uint8_t type) {
    bytes[4] = type;
    return bytes;
}
const Bytes offer(MCUModel::hostConnectionQuery.begin(), MCUModel::hostConnectionQuery.end());
const Bytes confirmation(MCUModel::connectionConfirmation.begin(), MCUModel::connectionConfirmation.end());

// Public, with a body of its own, so that a table of cases can build one scene per case.
class BridgeHostTest : public BridgeScenario {
public:
    void TestBody() override {}
    /// The system-exclusive messages korvel sent the host from the `from`th message on.
    std::vector<Bytes> sysexSent(std::size_t from = 0) const {
        std::vector<Bytes> out;
        const auto& all = logicApp.mcuPresses();
        for (std::size_t i = from; i < all.size(); ++i)
            if (const auto* s = all[i].as<M::Sysex>()) out.push_back(s->bytes);
        return out;
    }
    std::vector<M> shortSent(std::size_t from) const {
        std::vector<M> out;
        const auto& all = logicApp.mcuPresses();
        for (std::size_t i = from; i < all.size(); ++i)
            if (!all[i].isSysex()) out.push_back(all[i]);
        return out;
    }
    TimePoint now() const { return queue.clock().now(); }
    const MCUModel& mcu() const { return logicIO->mcu(); }
};

TEST_F(BridgeHostTest, ArdoursHandshakeCompletesUnderTheLogicControlHeader) {
    const LogCapture log;
    logicApp.dialect = Dialect::ardour;
    startBridge();
    logicApp.handshake();
    settle();
    // The Mackie Control query is answered as before, the Logic Control one under its own
    // header, the extenders not at all; Ardour answers the second offer.
    EXPECT_EQ(sysexSent(),
              (std::vector<Bytes>{offer, underType(offer, 0x10), underType(confirmation, 0x10)}));
    ASSERT_TRUE(mcu().connected());
    EXPECT_EQ(bridge->mackieHost().kind, MackieHostKind::ardour);
    EXPECT_EQ(logicApp.ardourType(), 0x10);
    EXPECT_EQ(log.count("the DAW connected the Mackie Control emulation"), 1u);
    EXPECT_EQ(log.count("Logic connected"), 0u);
    EXPECT_EQ(bridge->buildScreen().status[0], ScreenModel::StatusItem("MCU", ScreenModel::StatusState::ok));

    // Once answered, the offer stops while the host talks, and comes back under the host's type
    // only after it has been silent.
    const std::size_t answered = logicApp.mcuPresses().size();
    run(5s); // the start-up probe's presses are answered meanwhile
    EXPECT_TRUE(sysexSent(answered).empty());
    run(12s);
    const auto later = sysexSent(answered);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.front(), underType(offer, 0x10));
}

TEST_F(BridgeHostTest, AHostThatChangesItsHeaderIsFollowed) {
    logicApp.dialect = Dialect::ardour;
    startBridge();
    logicApp.handshake();
    settle();
    ASSERT_TRUE(mcu().connected());

    // The host writes its names under the Mackie Control header now.
    logicApp.sendMCU(SimulatedLogic::lcdRowMessage(false, SimulatedLogic::cellRow({"Kick", "Bass"})));
    settle();
    EXPECT_EQ(bridge->mixer().trackNames()[1], "Bass");
    EXPECT_EQ(mcu().deviceType(), 0x14);
    const std::size_t switched = logicApp.mcuPresses().size();
    run(15s);
    const auto offers = sysexSent(switched);
    ASSERT_FALSE(offers.empty());
    EXPECT_EQ(offers.front(), offer) << "korvel's own offer takes the type the host last used";

    // And back: a version request under Logic Control is answered under it.
    logicApp.sendMCU({0xF0, 0x00, 0x00, 0x66, 0x10, 0x13, 0x00, 0xF7});
    settle();
    EXPECT_EQ(sysexSent().back(),
              underType(Bytes(MCUModel::versionReply.begin(), MCUModel::versionReply.end()), 0x10));
    EXPECT_EQ(mcu().deviceType(), 0x10);
}

TEST_F(BridgeHostTest, TheProfileDecidesStepsLevelsAndTheDeafNotice) {
    struct Case {
        Dialect dialect;
        std::uint8_t vpotValue;  // a turn of +10 on the pan page
        const char* atUnity;     // the level shown at Ardour's 0 dB position, none learned
        const char* bareReadout; // what "  -6.3" in the lower cell teaches; empty: nothing
        const char* deafNotice;
    };
    const Case cases[] = {
        {Dialect::logic, 0x07, "+0.8 dB", "",
         "Logic isn\u2019t responding \u2014 open Logic \u203A Control Surfaces \u203A Setup, or restart "
         "Logic"},
        {Dialect::ardour, 0x0A, "+0.0 dB", "-6.3 dB",
         "The DAW isn\u2019t responding \u2014 check its Mackie Control setup, or restart it"},
    };
    for (const Case& c : cases) {
        BridgeHostTest scene;
        scene.logicApp.dialect = c.dialect;
        scene.startBridge();
        scene.logicApp.handshake();
        scene.settle();
        scene.run(4s); // the start-up probe is over
        Bridge& b = *scene.bridge;
        const auto name = c.dialect == Dialect::logic ? "logic" : "ardour";

        b.mixPage = MixPage::pan;
        const std::size_t mark = scene.logicApp.mcuPresses().size();
        scene.userPlays(turn(PushEncoder::track1, 10));
        EXPECT_EQ(scene.shortSent(mark), std::vector<M>{M::controlChange(0, 0x10, c.vpotValue)}) << name;

        b.mixPage = MixPage::volume;
        scene.logicApp.sendMCU(M::pitchBend(0, 12808).bytes());
        scene.settle();
        EXPECT_EQ(b.mixer().volumeText(0, scene.mcu(), scene.now()), c.atUnity) << name;

        scene.logicApp.sendMCU(M::pitchBend(2, 9000).bytes());
        scene.settle();
        b.mixer().noteStripTurn(2, scene.now()); // its encoder turns
        scene.logicApp.showCells(true, {"", "", "  -6.3"});
        scene.settle();
        const auto learned = b.mixer().learnedFaderText().find(9000);
        EXPECT_EQ(learned == b.mixer().learnedFaderText().end() ? "" : learned->second, c.bareReadout)
            << name;

        scene.logicApp.listening = false;
        b.probeLogic("test");
        scene.run(1s);
        EXPECT_EQ(b.buildScreen().notification, c.deafNotice) << name;
    }
}

// Ardour's Track view puts the selected track's parameters on the strips: the Volume page keeps
// Ardour on Pan, whose strips carry the track names, and parameter names are never taken for
// tracks. Logic's Track assignment is a value of every track, as before.
TEST_F(BridgeHostTest, TheVolumePageKeepsArdourOffItsTrackViewAndReadsNoNamesThere) {
    using MB = MCUModel::Button;
    struct Case {
        const char* story;
        Dialect dialect;
        MixPage page;
        MB lit;
        std::optional<MB> pressed;
        const char* firstName; // strip 0's name after the host showed "Trim" there
    };
    const Case cases[] = {
        {"Ardour, volume page, pan lit", Dialect::ardour, MixPage::volume, MB::pan, std::nullopt, "Trim"},
        {"Ardour, volume page, track lit", Dialect::ardour, MixPage::volume, MB::track, MB::pan, "Kick"},
        {"Ardour, track page, pan lit", Dialect::ardour, MixPage::track, MB::pan, MB::track, "Trim"},
        {"Ardour, track page, track lit", Dialect::ardour, MixPage::track, MB::track, std::nullopt, "Kick"},
        {"Logic, volume page, pan lit", Dialect::logic, MixPage::volume, MB::pan, MB::track, "Trim"},
        {"Logic, volume page, track lit", Dialect::logic, MixPage::volume, MB::track, std::nullopt, "Trim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        BridgeHostTest scene;
        scene.logicApp.dialect = c.dialect;
        scene.startBridge();
        scene.logicApp.handshake();
        scene.settle();
        scene.run(4s); // the start-up probe is over
        scene.logicApp.showCells(false, {"Kick", "Snare"});
        scene.settle();
        scene.bridge->mixPage = c.page;
        for (MB b : {MB::track, MB::pan, MB::send, MB::plugin, MB::instrument})
            scene.logicApp.setLED(rawValue(b), c.lit == b);
        scene.logicApp.showAssignment("  ", false);
        scene.settle();
        const std::size_t mark = scene.logicApp.mcuPresses().size();
        scene.bridge->reconcileAssignment(true);
        scene.settle();
        std::vector<M> presses;
        for (const M& m : scene.shortSent(mark))
            if (const auto* on = m.as<M::NoteOn>(); on && on->velocity > 0) presses.push_back(m);
        if (c.pressed)
            EXPECT_EQ(presses, std::vector<M>{M::noteOn(0, rawValue(*c.pressed), 0x7F)});
        else
            EXPECT_TRUE(presses.empty());

        // What the host shows in its upper row with the lit button.
        scene.logicApp.showCells(false, {"Trim", "Mon"});
        scene.settle();
        EXPECT_EQ(scene.bridge->mixer().trackNames()[0], c.firstName);
    }
}

TEST_F(BridgeHostTest, TheTrackPageNamesTheParametersOfArdoursTrackView) {
    struct Case {
        Dialect dialect;
        std::vector<std::string> titles;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {Dialect::ardour,
         {"Trim", "Mon", "S-Iso", "S-Safe", "Phase", "", "", ""},
         {"15.2", "Auto", "off", "off", "off", "", "", ""}},
        // Logic's Track assignment is a value of each track, under its name.
        {Dialect::logic,
         {"Trim", "Mon", "S-Iso", "S-Safe", "Phase", "", "", ""},
         {"15.2", "Auto", "off", "off", "off", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialect == Dialect::ardour ? "Ardour" : "Logic");
        BridgeHostTest scene;
        scene.logicApp.dialect = c.dialect;
        scene.startBridge();
        scene.logicApp.handshake();
        scene.settle();
        scene.run(4s);
        scene.logicApp.showCells(false, {"Kick", "Snare", "Bass"});
        scene.settle();
        scene.bridge->mixPage = MixPage::track;
        scene.logicApp.setLED(rawValue(MCUModel::Button::pan), false);
        scene.logicApp.setLED(rawValue(MCUModel::Button::track), true);
        scene.logicApp.showCells(false, {"Trim", "Mon", "S-Iso", "S-Safe", "Phase"});
        scene.logicApp.showCells(true, {"15.2", "Auto", "off", "off", "off"});
        scene.settle();
        const ScreenModel page = scene.bridge->buildScreen();
        std::vector<std::string> titles, values;
        for (const auto& column : page.columns) {
            titles.push_back(column.title);
            values.push_back(column.value);
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(values, c.values);
        const bool ardour = c.dialect == Dialect::ardour;
        EXPECT_EQ(page.bottomLabels.at(0).text, ardour ? "Kick" : "Trim") << "the tracks stay below";
        EXPECT_EQ(page.columns.at(5).dim, true);
    }
}

TEST_F(BridgeHostTest, TheSettingsFixTheProfile) {
    const LogCapture log;
    Settings s;
    s.mackieHost = MackieHostKind::generic;
    ASSERT_TRUE(SettingsFile::write(settingsPath, s));
    startWithLogic();
    EXPECT_EQ(mcu().detectedHost(), MackieHostKind::logic);
    EXPECT_EQ(bridge->mackieHost().kind, MackieHostKind::generic);
    EXPECT_EQ(log.count("the DAW connected the Mackie Control emulation"), 1u);

    // A generic host's assignment buttons are left alone, whatever the page wants.
    run(4s);
    bridge->mixPage = MixPage::send;
    const std::size_t mark = logicApp.mcuPresses().size();
    bridge->reconcileAssignment(true);
    settle();
    EXPECT_TRUE(shortSent(mark).empty());
    EXPECT_EQ(bridge->currentSettings().mackieHost, MackieHostKind::generic) << "a save keeps it";
}

} // namespace
} // namespace korvel::testing
