/*
 * Checks how seven-segment codes become characters, and how the ten time digits become a plain
 * string, a fixed-width text and a position in SMPTE or bars. The helpers showTime and setLED send
 * the digits and the two indicator LEDs as ordinary messages. The position's format follows those
 * LEDs, so a test sends both before it reads the display.
 */
#include "core/logic/MCUModel.h"
#include "tests/core/logic/MCUTestSupport.h"

#include <gtest/gtest.h>
#include <optional>

namespace korvel {
namespace {

using M = MIDIMessage;
using mcutest::feed;

// As wide as a digit in most fonts, so a blank digit does not shift its neighbours.
const std::string fs = "\u2007"; // figure space
const std::string dot = "\u00B7";

TEST(MCUSevenSegment, CharacterOfAValue) {
    struct Case {
        std::uint8_t value;
        char character;
    };
    // The low six bits choose the character: codes below 0x20 have 0x40 added, the rest stand for
    // themselves. Bit 0x40 is dropped, so 0x70 reads as 0x30, the digit 0.
    const Case cases[] = {
        {0x00, '@'}, {0x01, 'A'}, {0x12, 'R'}, {0x1A, 'Z'}, {0x1B, '['}, {0x1F, '_'}, {0x20, ' '},
        {0x2D, '-'}, {0x30, '0'}, {0x39, '9'}, {0x3F, '?'}, {0x41, 'A'}, // with the decimal point
        {0x70, '0'}, {0x7F, '?'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MCUModel::sevenSegmentCharacter(c.value), c.character) << std::hex << int{c.value};
}

// Writes the ten time digits as Logic does, leftmost first in `digits`.
void showTime(MCUModel& model, std::string_view digits) {
    // The first character goes to controller 0x49 and the tenth to 0x40. A shorter text leaves the
    // remaining digits as they were.
    for (std::size_t i = 0; i < digits.size() && i < 10; ++i) {
        const char c = digits[i];
        const std::uint8_t code =
            c >= 0x40 ? static_cast<std::uint8_t>(c - 0x40) : static_cast<std::uint8_t>(c);
        feed(model, M::controlChange(0, static_cast<std::uint8_t>(0x49 - i), code));
    }
}

void setLED(MCUModel& model, std::uint8_t note, std::optional<std::uint8_t> velocity) {
    // Without a velocity nothing is sent, which keeps "never received" distinct from a received 0.
    if (velocity) feed(model, M::noteOn(0, note, *velocity));
}

TEST(MCUSevenSegment, TimeTextKeepsItsWidth) {
    MCUModel model;
    showTime(model, "1   2  3.4");
    EXPECT_EQ(model.timeString(), "1   2  3.4");
    EXPECT_EQ(model.timeDisplay(), "1" + fs + fs + fs + "2" + fs + fs + "3.4");
    EXPECT_EQ(model.timeDigits()[0], '4') << "index 0 is the rightmost digit";
}

TEST(MCUSevenSegment, SMPTEWhenOnlyTheSMPTELEDIsLit) {
    struct Case {
        std::optional<std::uint8_t> smpte, beats; // absent: never received
        bool isSMPTE;
    };
    // Any velocity above 0 counts as lit, and a lit BEATS LED rules SMPTE out.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {127, std::nullopt, true},
        {1, std::nullopt, true},
        {127, 0, true},
        {127, 127, false},
        {0, std::nullopt, false},
        {0, 127, false},
        {std::nullopt, 127, false},
    };
    for (const auto& c : cases) {
        MCUModel model;
        setLED(model, MCUModel::selectSMPTE, c.smpte);
        setLED(model, MCUModel::selectBeats, c.beats);
        EXPECT_EQ(model.timeIsSMPTE(), c.isSMPTE)
            << "SMPTE " << (c.smpte ? int{*c.smpte} : -1) << ", BEATS " << (c.beats ? int{*c.beats} : -1);
    }
}

TEST(MCUSevenSegment, PositionDisplay) {
    struct Case {
        const char* name;
        bool smpte;
        const char* digits; // leftmost first
        std::string shown;
    };
    // SMPTE takes one hour digit and then three pairs, with blanks read as 0. Bars take the first
    // three digits as the bar and the fifth as the beat; without a bar nothing is shown.
    const Case cases[] = {
        {"SMPTE", true, "1234567   ", "01:23:45:67"},
        {"SMPTE with blank hours and gaps", true, " 2 3 4 5  ", "00:20:30:40"},
        {"SMPTE ignores the last three digits", true, "0000000999", "00:00:00:00"},
        {"blank in SMPTE", true, "          ", ""},
        {"bar of one digit", false, "  2 1     ", fs + fs + "Bar 2 " + dot + " 1"},
        {"bar of two digits", false, " 12 3 1  1", fs + "Bar 12 " + dot + " 3"},
        {"bar of three digits", false, "123 4 1  1", "Bar 123 " + dot + " 4"},
        {"blank beat keeps its width", false, "  2       ", fs + fs + "Bar 2 " + dot + " " + fs},
        {"no bar", false, "   1 1   1", ""},
        {"blank in bars", false, "          ", ""},
    };
    for (const auto& c : cases) {
        MCUModel model;
        if (c.smpte) setLED(model, MCUModel::selectSMPTE, 127);
        showTime(model, c.digits);
        EXPECT_EQ(model.positionDisplay(), c.shown) << c.name;
    }
}

TEST(MCUSevenSegment, BeatsLEDWinsOverSMPTE) {
    MCUModel model;
    setLED(model, MCUModel::selectSMPTE, 127);
    setLED(model, MCUModel::selectBeats, 127);
    showTime(model, "  5 2     ");
    // Read as SMPTE, the same digits would give 00:05:02:00.
    EXPECT_EQ(model.positionDisplay(), fs + fs + "Bar 5 " + dot + " 2");
}

} // namespace
} // namespace korvel
