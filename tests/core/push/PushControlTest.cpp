#include "core/push/PushControl.h"

#include <gtest/gtest.h>
#include <set>

namespace korvel {
namespace {

TEST(PushButton, CatalogueIsInAscendingControllerOrder) {
    // The declaration order happens to be ascending CC, which makes order and uniqueness one check.
    ASSERT_EQ(allPushButtons.size(), 52u);
    for (std::size_t i = 1; i < allPushButtons.size(); ++i)
        EXPECT_LT(rawValue(allPushButtons[i - 1]), rawValue(allPushButtons[i])) << name(allPushButtons[i]);
}

TEST(PushButton, FromRawKnowsOnlyTheButtonsOfTheMap) {
    int found = 0;
    for (int cc = 0; cc < 256; ++cc)
        if (const auto b = pushButtonFromRaw(static_cast<std::uint8_t>(cc))) {
            EXPECT_EQ(rawValue(*b), cc);
            ++found;
        }
    EXPECT_EQ(found, 52);
    EXPECT_EQ(pushButtonFromRaw(52), std::nullopt);
    EXPECT_EQ(pushButtonFromRaw(64), std::nullopt); // the first foot switch
    EXPECT_EQ(pushButtonFromRaw(71), std::nullopt); // an encoder
}

TEST(PushButton, NamesAreTheCaseNames) {
    struct Case {
        std::uint8_t cc;
        std::string_view name;
    };
    // The ones whose names are easiest to get wrong: keywords, odd spellings, the first and last.
    const Case cases[] = {
        {3, "tapTempo"},
        {56, "repeatButton"},
        {92, "new"},
        {118, "delete"},
        {91, "dpadCenter"},
        {34, "sessionScreen"},
        {111, "masterEncoderPress"},
        {65, "capture"},
        {119, "undo"},
    };
    for (const Case& c : cases) {
        const auto b = pushButtonFromRaw(c.cc);
        ASSERT_TRUE(b) << int(c.cc);
        EXPECT_EQ(name(*b), c.name);
    }
    std::set<std::string_view> names;
    for (PushButton b : allPushButtons)
        names.insert(name(b));
    EXPECT_EQ(names.size(), allPushButtons.size()) << "two buttons share a name";
}

TEST(PushEncoder, RawValueAndTouchNoteRoundTrip) {
    ASSERT_EQ(allPushEncoders.size(), 11u);
    for (PushEncoder e : allPushEncoders) {
        EXPECT_EQ(pushEncoderFromRaw(rawValue(e)), e) << name(e);
        EXPECT_EQ(pushEncoderFromTouchNote(touchNote(e)), e) << name(e);
    }
    EXPECT_EQ(pushEncoderFromRaw(14), PushEncoder::tempo);
    EXPECT_EQ(pushEncoderFromRaw(70), PushEncoder::jog);
    EXPECT_EQ(pushEncoderFromRaw(79), PushEncoder::master);
    EXPECT_EQ(pushEncoderFromRaw(15), std::nullopt); // the tempo encoder's press is a button
    EXPECT_EQ(pushEncoderFromRaw(80), std::nullopt);
}

TEST(PushEncoder, TouchNotesSkipNine) {
    struct Case {
        std::uint8_t note;
        std::optional<PushEncoder> encoder;
    };
    const Case cases[] = {
        {0, PushEncoder::track1}, {7, PushEncoder::track8}, {8, PushEncoder::master}, {9, std::nullopt},
        {10, PushEncoder::tempo}, {11, PushEncoder::jog},   {12, std::nullopt},       {255, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pushEncoderFromTouchNote(c.note), c.encoder) << int(c.note);
}

TEST(PushEncoder, OnlyTrackEncodersHaveATrackIndex) {
    for (std::size_t i = 0; i < allPushEncoders.size(); ++i) {
        const PushEncoder e = allPushEncoders[i];
        if (i < 8)
            EXPECT_EQ(trackIndex(e), static_cast<int>(i)) << name(e);
        else
            EXPECT_EQ(trackIndex(e), std::nullopt) << name(e);
    }
}

TEST(PushControl, NoControllerBelongsToTwoControls) {
    // Decoding tries buttons, encoders, display rows, scenes and foot switches in turn; an overlap
    // would silently hide a control behind another.
    std::multiset<int> used;
    for (PushButton b : allPushButtons)
        used.insert(rawValue(b));
    for (PushEncoder e : allPushEncoders)
        used.insert(rawValue(e));
    for (int i = 0; i < 8; ++i) {
        used.insert(PushControl::screenTopCC(i));
        used.insert(PushControl::screenBottomCC(i));
        used.insert(PushControl::sceneCC(i));
    }
    used.insert(PushControl::footswitch1CC);
    used.insert(PushControl::footswitch2CC);
    for (int cc : used)
        EXPECT_EQ(used.count(cc), 1u) << "CC " << cc;
    EXPECT_EQ(used.size(), 52u + 11 + 24 + 2);
}

TEST(PushControl, DisplayAndSceneRows) {
    EXPECT_EQ(PushControl::screenTopCC(0), 102);
    EXPECT_EQ(PushControl::screenTopCC(7), 109);
    EXPECT_EQ(PushControl::screenBottomCC(0), 20);
    EXPECT_EQ(PushControl::screenBottomCC(7), 27);
    EXPECT_EQ(PushControl::sceneCC(0), 43); // top
    EXPECT_EQ(PushControl::sceneCC(7), 36); // bottom
}

TEST(PushControl, PadNotesAndCoordinatesRoundTrip) {
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            const std::uint8_t note = PushControl::padNote(column, row);
            EXPECT_EQ(PushControl::padCoordinate(note), (PushControl::PadCoordinate{column, row}))
                << int(note);
        }
    EXPECT_EQ(PushControl::padNote(0, 0), 36);
    EXPECT_EQ(PushControl::padNote(7, 0), 43);
    EXPECT_EQ(PushControl::padNote(0, 1), 44);
    EXPECT_EQ(PushControl::padNote(7, 7), 99);
    for (std::uint8_t note : {0, 35, 100, 127, 255})
        EXPECT_EQ(PushControl::padCoordinate(note), std::nullopt);
}

TEST(PushControl, RelativeDeltaIsSevenBitTwosComplement) {
    struct Case {
        std::uint8_t value;
        int delta;
    };
    const Case cases[] = {
        {0, 0},    {1, 1},    {63, 63}, {64, -64},
        {65, -63}, {127, -1}, {129, 1}, // bit 7 cannot arrive on the wire; it is ignored rather than read as
                                        // a larger step
    };
    for (const Case& c : cases)
        EXPECT_EQ(PushControl::relativeDelta(c.value), c.delta) << int(c.value);
}

} // namespace
} // namespace korvel
