/*
 * Feeds display writes into an MCUModel and checks what the 112-character display then holds, read
 * as two rows of 56, as seven-character cells and as one text that runs across cells. Each write
 * is a sysex message, mostly built by lcdWrite, and goes through feed, whose result lists the
 * changes and replies. The fixture fills the upper row once, so its tests write only to the lower
 * row, which begins at position 56.
 */
#include "core/logic/MCUModel.h"
#include "tests/core/logic/MCUTestSupport.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using M = MIDIMessage;
using C = MCUModel::Change;
using mcutest::feed;
using mcutest::lcdWrite;

std::string row(const MCUModel& model, bool lower) {
    return model.lcdLine(lower);
}

TEST(MCULCD, WritesLandAtTheirPosition) {
    struct Case {
        const char* name;
        M message;
        std::string upper, lower; // the rows afterwards, trailing spaces left off
    };
    const std::string blank(56, ' ');
    // Positions run from 0 to 111, so a lower-row column is the position minus 56: 110 is column
    // 54, where only V and W fit.
    const Case cases[] = {
        {"upper row from the start", lcdWrite(0, "Audio 1"), "Audio 1", ""},
        {"lower row from its start", lcdWrite(56, "-12.0"), "", "-12.0"},
        {"across the end of the upper row", lcdWrite(52, "ABCDEFGH"), std::string(52, ' ') + "ABCD", "EFGH"},
        {"position 110 keeps two of five", lcdWrite(110, "VWXYZ"), "", std::string(54, ' ') + "VW"},
        {"position 111 keeps one", lcdWrite(111, "QR"), "", std::string(55, ' ') + "Q"},
        {"position past the display keeps none", lcdWrite(0x7F, "ABC"), "", ""},
        {"position and no characters", M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x05, 0xF7}), "", ""},
        {"far longer than the display", lcdWrite(0, std::string(1000, 'x')), std::string(56, 'x'),
         std::string(56, 'x')},
    };
    for (const auto& c : cases) {
        MCUModel model;
        const auto result = feed(model, c.message);
        // One lcd change is reported even when no character was stored, as with position 0x7F.
        EXPECT_EQ(result.changes, std::vector<C>{C::lcd()}) << c.name;
        EXPECT_TRUE(result.replies.empty()) << c.name;
        // Appending 56 blanks and cutting at 56 pads the expected row to full width.
        EXPECT_EQ(row(model, false), (c.upper + blank).substr(0, 56)) << c.name;
        EXPECT_EQ(row(model, true), (c.lower + blank).substr(0, 56)) << c.name;
        // The fields stored after the display must not catch an overrun.
        EXPECT_EQ(model.timeString(), std::string(10, ' ')) << c.name;
        EXPECT_FALSE(model.timeDots()[0]) << c.name;
    }
}

TEST(MCULCD, LaterWritesOverwriteOnlyTheirSpan) {
    MCUModel model;
    feed(model, lcdWrite(0, "Audio 1Audio 2Inst 1 "));
    // The trailing spaces erase the old text; "Vox" alone would leave "Voxio 2".
    feed(model, lcdWrite(7, "Vox    "));
    feed(model, lcdWrite(14, "Pad")); // a write may cover part of a cell
    EXPECT_EQ(model.lcdText(0, false), "Audio 1");
    EXPECT_EQ(model.lcdText(1, false), "Vox");
    // "Pad" replaces "Ins" of "Inst 1 " and the cell's trailing space is trimmed.
    EXPECT_EQ(model.lcdText(2, false), "Padt 1");
}

// A model whose upper row holds eight channel cells and whose lower row is what each case writes.
class MCULCDRows : public ::testing::Test {
protected:
    void SetUp() override {
        std::string upper;
        // A name may have at most seven characters, because the unsigned 7 - name.size() would
        // wrap for a longer one.
        for (std::string name : {" Kick", "Snare", "Hi-Hat", "Bass", " Gtr", "Keys", "Vox 1", "Master"})
            upper += name.append(7 - name.size(), ' ');
        feed(model, lcdWrite(0, upper));
    }
    void lower(std::string_view text) { feed(model, lcdWrite(56, text)); }
    MCUModel model;
};

TEST_F(MCULCDRows, CellsAreTrimmedSevenCharacterSlices) {
    const char* expected[] = {"Kick", "Snare", "Hi-Hat", "Bass", "Gtr", "Keys", "Vox 1", "Master"};
    for (int strip = 0; strip < 8; ++strip)
        EXPECT_EQ(model.lcdText(strip, false), expected[strip]) << strip;
    // Counting on, cell 8 would start at position 56 and show lower-row text as upper.
    EXPECT_EQ(model.lcdText(8, false), "") << "no ninth cell";
    EXPECT_EQ(model.lcdText(-1, false), "");
    EXPECT_EQ(model.lcdText(100, true), "");
}

TEST_F(MCULCDRows, UnprintableBytesReadAsSpaces) {
    feed(model,
         M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 56, 0x00, 'A', 0x1F, 'B', 0x7F, 0x7E, 0x09, 0xF7}));
    // 0x7E is a printable tilde, while 0x7F is not printable.
    EXPECT_EQ(model.lcdLine(true).substr(0, 8), " A B ~  ");
    EXPECT_EQ(model.lcdText(0, true), "A B ~");
    EXPECT_EQ(model.lcd()[56], 0x00) << "stored as received";
}

TEST_F(MCULCDRows, ARowIsAMessageWhenTextRunsThroughASeparator) {
    struct Case {
        const char* name;
        std::string lowerRow;
        std::optional<std::string> message;
    };
    // Separators are the last columns of the cells: 6, 13 and so on up to 55. "Track Name" has its
    // N in column 6, so the row is a message.
    const Case cases[] = {
        {"blank row", "", std::nullopt},
        {"cells only", "  0.0  -3.2   +6.0   -inf", std::nullopt},
        {"through the first separator", "Track Name Too Long", "Track Name Too Long"},
        {"from the third cell, runs collapsed", std::string(19, ' ') + "Saving   the    song  ",
         "Saving the song"},
        {"only the last separator", std::string(55, ' ') + "!", "!"},
        {"a non-printable byte at a separator is a space", std::string(6, ' ') + "\x01", std::nullopt},
    };
    EXPECT_FALSE(model.lineIsMessage(false));
    EXPECT_FALSE(model.lineMessage(false).has_value());
    for (const auto& c : cases) {
        // Blanked first, because a write shorter than the row would leave the previous case's text
        // behind it.
        lower(std::string(56, ' '));
        lower(c.lowerRow);
        EXPECT_EQ(model.lineIsMessage(true), c.message.has_value()) << c.name;
        EXPECT_EQ(model.lineMessage(true), c.message) << c.name;
    }
}

} // namespace
} // namespace korvel
