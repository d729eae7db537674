/*
 * Checks the table that ties each MCUModel button to its note number and name, and the note
 * numbers of the channel strip controls. Lookups run from button to note and from note to button,
 * since a table may be right one way and wrong the other. Nothing here needs a model instance.
 */
#include "core/logic/MCUButton.h"

#include <gtest/gtest.h>
#include <set>

namespace korvel {
namespace {

using B = MCUModel::Button;
using M = MIDIMessage;

TEST(MCUButton, NotesFollowTheMackieNoteMap) {
    // Spot checks across every group of the Mackie Control note map.
    struct Case {
        B button;
        // An int, like the argument of mcuButtonFromRaw, which must also refuse values no byte can
        // hold, such as -1 and 256.
        int note;
        std::string_view name;
    };
    const Case cases[] = {
        {B::track, 0x28, "track"},
        {B::instrument, 0x2D, "instrument"},
        {B::bankLeft, 0x2E, "bankLeft"},
        {B::global, 0x33, "global"},
        {B::smpteBeats, 0x35, "smpteBeats"},
        {B::f1, 0x36, "f1"},
        {B::f8, 0x3D, "f8"},
        {B::viewMIDI, 0x3E, "viewMIDI"},
        {B::viewUser, 0x45, "viewUser"},
        {B::shift, 0x46, "shift"},
        {B::alt, 0x49, "alt"},
        {B::autoRead, 0x4A, "autoRead"},
        {B::group, 0x4F, "group"},
        {B::save, 0x50, "save"},
        {B::enter, 0x53, "enter"},
        {B::marker, 0x54, "marker"},
        {B::click, 0x59, "click"},
        {B::soloRude, 0x5A, "soloRude"},
        {B::play, 0x5E, "play"},
        {B::record, 0x5F, "record"},
        {B::cursorUp, 0x60, "cursorUp"},
        {B::cursorRight, 0x63, "cursorRight"},
        {B::zoom, 0x64, "zoom"},
        {B::scrub, 0x65, "scrub"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.button), c.note) << c.name;
        EXPECT_EQ(name(c.button), c.name);
        EXPECT_EQ(mcuButtonFromRaw(c.note), c.button) << c.name;
    }
}

TEST(MCUButton, AllSixtyTwoInNoteOrderWithDistinctNames) {
    ASSERT_EQ(allMCUButtons.size(), 62u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < allMCUButtons.size(); ++i) {
        // Entry i must be note 40 + i, so the buttons fill 40 to 101 without a gap. Reordering the
        // list or leaving one out breaks this.
        EXPECT_EQ(rawValue(allMCUButtons[i]), 40 + i);
        EXPECT_FALSE(name(allMCUButtons[i]).empty()) << i;
        names.insert(name(allMCUButtons[i]));
    }
    // The set merges equal names, so a name used twice would lower the count.
    EXPECT_EQ(names.size(), 62u);
}

TEST(MCUButton, FromRawAcceptsOnlyTheButtonNotes) {
    // 39 and 102 are the nearest neighbours of the valid range; 104 and 113 belong to faderTouch
    // and selectSMPTE, which are not in this button list.
    for (int raw : {-1, 0, 39, 102, 104, 113, 255, 256, 1000})
        EXPECT_FALSE(mcuButtonFromRaw(raw).has_value()) << raw;
    EXPECT_EQ(mcuButtonFromRaw(40), B::track);
    EXPECT_EQ(mcuButtonFromRaw(101), B::scrub);
}

TEST(MCUButton, StripNotes) {
    struct Case {
        // A plain function pointer, so one loop can call all the strip functions.
        std::uint8_t (*note)(int);
        const char* name;
        int base;
    };
    const Case cases[] = {
        {MCUModel::recArm, "recArm", 0},      {MCUModel::solo, "solo", 8},
        {MCUModel::mute, "mute", 16},         {MCUModel::select, "select", 24},
        {MCUModel::vpotPush, "vpotPush", 32}, {MCUModel::faderTouch, "faderTouch", 104},
    };
    // Each control has one note per strip, counted from its base: mute on strip 3 is 16 + 3 = 19.
    // The first five blocks fill 0 to 39, just below the first button note.
    for (const auto& c : cases)
        for (int strip = 0; strip < 8; ++strip)
            EXPECT_EQ(c.note(strip), c.base + strip) << c.name << strip;
    EXPECT_EQ(MCUModel::faderTouch(8), 112) << "the master fader's touch";
    EXPECT_EQ(MCUModel::selectSMPTE, 113);
    EXPECT_EQ(MCUModel::selectBeats, 114);
}

} // namespace
} // namespace korvel
