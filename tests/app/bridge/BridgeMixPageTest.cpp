// User stories of the mix page: what Logic's strips look like on the display on each mix page
// (levels, meters, pan and send rings, arm, mute and solo), which track shows as selected, and
// where a track's colour comes from.
#include "PageScenario.h"

#include "app/bridge/MixPagePresenter.h"
#include "core/color/NovationPalette.h"
#include "core/color/TrackPalette.h"

namespace korvel::testing {
namespace {

using Bar = ScreenModel::Column::Bar;
using Badges = std::vector<ScreenModel::Badge>;

constexpr RGB neutral{110, 110, 110};
constexpr RGB plainLabel{220, 220, 220};

RGB gridColour(unsigned index) {
    return Bridge::ledLift(NovationPalette::rgb(index));
}

class BridgeMixPageTest : public PageScenario {
protected:
    void SetUp() override {
        startWithLogic();
        upperRow({"Kick", "Snare", "", "Bass"});
    }
    /// The colour Logic's names and grid give the strip now, without the hold after a selection.
    std::optional<RGB> resolvedColour(int strip) const {
        return bridge->strips().resolvedTrackColor(
            strip,
            {bridge->mixer().trackNames(), logicIO->launchpad().pads(), bridge->sessionGrid().orientation(), &Bridge::ledLift});
    }
};

TEST_F(BridgeMixPageTest, TheVolumePageShowsLevelsAndMetersOfNamedStripsOnly) {
    fader(0, 12288);
    meter(0, 6);
    fader(1, 0);
    meter(1, 13); // Logic's top meter step is more than full scale
    lowerRow({"", "", "-6.0", ""});
    fader(2, 9000); // an unused strip still carries Logic's values
    led(16 + 2, true);
    const ScreenModel& p = page();
    EXPECT_EQ(p.mode, "MIX");
    EXPECT_EQ(p.accent, ScreenAccent::mix);
    EXPECT_EQ(p.header, "Volume");
    ASSERT_EQ(p.columns.size(), 8u);

    const auto& kick = p.columns[0];
    EXPECT_EQ(kick.title, "Kick");
    EXPECT_EQ(kick.value, "+0.0 dB");
    const auto* level = kick.bar.as<Bar::DualLevel>();
    ASSERT_TRUE(level);
    EXPECT_NEAR(level->first, 0.75, 1e-4); // 12288 of 16383
    EXPECT_EQ(level->second, 0.5);
    EXPECT_EQ(kick.color, neutral);
    EXPECT_FALSE(kick.dim);
    EXPECT_EQ(p.columns[1].bar, Bar::dualLevel(0, 1));
    EXPECT_EQ(p.columns[1].value, "-\u221E dB");

    const auto& unused = p.columns[2];
    EXPECT_EQ(unused.title, "");
    EXPECT_TRUE(unused.dim);
    EXPECT_EQ(unused.bar, Bar::none());
    EXPECT_EQ(unused.value, "");
    EXPECT_TRUE(unused.badges.empty());
}

TEST_F(BridgeMixPageTest, TheUpperButtonsChooseTheMixPageAndRingsBecomePanOrRingBars) {
    lowerRow({"+12", "<<50", "", "-inf"});
    struct Case {
        int button;
        const char* header;
        std::uint8_t ring;
        Bar bar;
    };
    const std::vector<Case> cases = {
        {1, "Pan", 0x06, Bar::pan(6 / 11.0)},
        {1, "Pan", 0x0F, Bar::pan(1)}, // beyond the ring's eleven positions: full
        {1, "Pan", 0x00, Bar::pan(0)},
        {2, "Sends", 0x15, Bar::ring(5 / 11.0, true)}, // boost/cut fills from the top
        {2, "Sends", 0x25, Bar::ring(5 / 11.0, false)},
        {3, "Track", 0x3F, Bar::ring(1, false)},
        {3, "Track", 0x01, Bar::ring(1 / 11.0, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header + std::to_string(c.ring));
        pressUpper(c.button);
        ring(0, c.ring);
        const ScreenModel& p = page();
        EXPECT_EQ(p.header, c.header);
        ASSERT_EQ(p.topLabels.size(), 8u);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(p.topLabels[static_cast<std::size_t>(i)].active, i == c.button) << i;
        EXPECT_EQ(p.topLabels[static_cast<std::size_t>(c.button)].text, c.header);
        EXPECT_EQ(p.topLabels[5].text, "");
        EXPECT_EQ(p.columns[0].bar, c.bar);
        EXPECT_EQ(p.columns[0].value, "+12"); // Logic's own text
        EXPECT_EQ(p.columns[3].value, "-inf");
    }
}

TEST_F(BridgeMixPageTest, ArmMuteAndSoloAreBadgesInThatOrder) {
    led(95, true); // Logic's transport is recording: armed tracks' LEDs read as armed
    led(3, true);
    led(16 + 3, true);
    led(8 + 3, true);
    led(8 + 1, true);
    bridge->toggleArm(0); // shown armed before Logic answers
    const ScreenModel& p = page();
    EXPECT_EQ(p.columns[3].badges,
              (Badges{{"REC", ScreenAccent::rec}, {"M", ScreenAccent::mute}, {"S", ScreenAccent::solo}}));
    EXPECT_EQ(p.columns[1].badges, (Badges{{"S", ScreenAccent::solo}}));
    EXPECT_EQ(p.columns[0].badges, (Badges{{"REC", ScreenAccent::rec}}));
}

TEST_F(BridgeMixPageTest, TheSelectedTrackIsHighlightedAndItsLabelActiveAndAPressShowsAtOnce) {
    led(24 + 1, true); // Logic selects Snare
    const ScreenModel& p = page();
    EXPECT_TRUE(p.columns[1].highlighted);
    EXPECT_FALSE(p.columns[0].highlighted);
    ASSERT_EQ(p.bottomLabels.size(), 8u);
    EXPECT_EQ(p.bottomLabels[1], ScreenModel::Label("Snare", plainLabel, true));
    EXPECT_EQ(p.bottomLabels[0], ScreenModel::Label("Kick", plainLabel, false));

    // The user presses Bass's lower button: Bass at once, before Logic has moved its selection.
    userPlays(M::controlChange(0, PushControl::screenBottomCC(3), 127));
    userPlays(M::controlChange(0, PushControl::screenBottomCC(3), 0));
    EXPECT_TRUE(page().columns[3].highlighted);
    EXPECT_FALSE(page().columns[1].highlighted);
    EXPECT_TRUE(page().bottomLabels[3].active);

    // Logic never follows; three seconds later its own selection is shown again.
    run(3100ms);
    EXPECT_TRUE(page().columns[1].highlighted);
    EXPECT_FALSE(page().columns[3].highlighted);

    // A selected strip without a track is highlighted, but its empty label stays dark.
    led(24 + 1, false);
    led(24 + 2, true);
    EXPECT_TRUE(page().columns[2].highlighted);
    EXPECT_FALSE(page().bottomLabels[2].active);
}

TEST_F(BridgeMixPageTest, HoldingSelectExplainsTrackColoursUnlessAHintIsShowing) {
    hold(PushButton::select, true);
    EXPECT_EQ(page().headerHint, "Turn an encoder to colour its track \u00B7 lower button: automatic colour");
    bridge->hint("Master reset to 0 dB", 2s);
    EXPECT_EQ(page().headerHint, "Master reset to 0 dB");
    bridge->notices().clearHint();
    hold(PushButton::select, false);
    EXPECT_EQ(page().headerHint, "");
}

TEST_F(BridgeMixPageTest, ATracksColourIsTheUsersThenAnOutputStripsThenItsClipsMostCommonColour) {
    bridge->sessionGrid().setOrientationOverride(false, bridge->logic.launchpad()); // tracks are grid columns
    upperRow({"Kick", "Master", "St.Out", "Bass", "Pad", "Lead", "Keys", ""});
    // Bass's clips: four of colour 9 and four of colour 5; a tie goes to the lower index.
    for (int row = 0; row < 8; ++row)
        lpCell(3, row, row < 4 ? 9 : 5);
    // Pad's clips: one of colour 21 among greys and a flashing (playing) clip of another colour.
    lpCell(4, 0, 2);
    lpCell(4, 1, 3);
    lpCell(4, 2, 21);
    lpCell(4, 3, 45, 1);
    lpCell(4, 4, 45, 1);
    // Lead's clips are only greys and playing clips: no colour.
    lpCell(5, 0, 1);
    lpCell(5, 1, 45, 2);
    // Kick's clip colour loses against the user's own colour for the track.
    lpCell(0, 0, 21);
    bridge->strips().setCustomColors({{"Kick", 5}, {"Keys", 12}});

    struct Case {
        int strip;
        std::optional<RGB> colour;
    };
    const std::vector<Case> cases = {
        {0, TrackPalette::color(5)},  {1, ScreenAccent::master}, {2, ScreenAccent::stereoOut},
        {3, gridColour(5)},           {4, gridColour(21)},       {5, std::nullopt},
        {6, TrackPalette::color(12)},
    };
    const ScreenModel& p = page();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strip);
        const auto i = static_cast<std::size_t>(c.strip);
        EXPECT_EQ(p.columns[i].color, c.colour.value_or(neutral));
        EXPECT_EQ(p.bottomLabels[i].color, c.colour ? MixPagePresenter::labelTint(*c.colour) : plainLabel);
    }

    // Tracks as grid rows: strip i's clips are row 7 − i, read across.
    bridge->sessionGrid().setOrientationOverride(true, bridge->logic.launchpad());
    for (int column = 0; column < 8; ++column)
        lpCell(column, 7 - 5, 33);
    EXPECT_EQ(page().columns[5].color, gridColour(33));
    EXPECT_EQ(page().columns[3].color, gridColour(5)) << "row 4 crosses Bass's column at a colour-5 clip";
}

TEST_F(BridgeMixPageTest, RightAfterASelectionColoursHoldStillThenFollowTheGridAgain) {
    bridge->sessionGrid().setOrientationOverride(false, bridge->logic.launchpad());
    for (int row = 0; row < 8; ++row) {
        lpCell(0, row, 21);
        lpCell(1, row, 5);
    }
    EXPECT_EQ(page().columns[0].color, gridColour(21));
    EXPECT_EQ(page().columns[1].color, gridColour(5));

    // Logic moves its selection and relights the Live Loops window.
    led(24 + 1, true);
    for (int row = 0; row < 8; ++row)
        lpCell(1, row, 9);
    run(3s);
    EXPECT_EQ(page().columns[1].color, gridColour(5));
    EXPECT_EQ(resolvedColour(1), gridColour(9));

    // The user's own colour is not held back: choosing one drops what was remembered.
    bridge->trackColorEncoder(0, 3);
    const std::optional<RGB> chosen = resolvedColour(0);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(page().columns[0].color, *chosen);

    run(600ms);
    EXPECT_EQ(page().columns[1].color, gridColour(9));
}

TEST(BridgeLabelTint, TrackColoursAreBrightenedUntilTheBrightestChannelIs235) {
    struct Case {
        RGB colour, tint;
    };
    for (const Case& c : std::vector<Case>{{{0, 0, 0}, {220, 220, 220}},
                                           {{100, 50, 0}, {235, 117, 0}},
                                           {{10, 20, 40}, {58, 117, 235}},
                                           {{255, 128, 0}, {235, 117, 0}},
                                           {{255, 255, 255}, {235, 235, 235}}})
        EXPECT_EQ(MixPagePresenter::labelTint(c.colour), c.tint) << int(c.colour.r) << "," << int(c.colour.g);
}

} // namespace
} // namespace korvel::testing
