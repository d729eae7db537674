// The note pads on their own: what they send for presses and edits the scenarios reach only at length.
#include "app/bridge/NotePads.h"

#include <functional>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using M = MIDIMessage;

TEST(NotePads, OctavesStopAtEachLayoutsLimitsAndTheHintCountsFromC1) {
    struct Case {
        NoteLayout::Kind kind;
        int from, delta;
        int octave;
        const char* hint;
    };
    const std::vector<Case> cases = {
        {NoteLayout::Kind::melodic, 8, 1, 8, "Octave 6"},
        {NoteLayout::Kind::melodic, -2, -1, -2, "Octave -4"},
        {NoteLayout::Kind::drum16, 6, 1, 6, "Octave 4"},
        {NoteLayout::Kind::drum16, 0, -1, 0, "Octave -2"},
        {NoteLayout::Kind::drum64, 1, -3, 0, "Octave -2"},
        {NoteLayout::Kind::drum64, 3, 1, 4, "Octave 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        NotePads pads;
        NoteLayout layout;
        layout.layout = c.kind;
        layout.octave = c.from;
        pads.setNoteLayout(layout);
        const NotePads::Effects effects = pads.changeOctave(c.delta);
        EXPECT_EQ(pads.noteLayout().octave, c.octave);
        EXPECT_EQ(effects.hint, c.hint);
        EXPECT_FALSE(effects.restartRepeat);
    }
}

// The pads' notes are kept between frames: every way the layout changes must show in them.
TEST(NotePads, ThePadsNotesFollowEveryEditOfTheLayout) {
    NoteLayout shifted;
    shifted.rootNote = 2;
    shifted.inKey = false;
    const std::vector<std::pair<const char*, std::function<void(NotePads&)>>> edits = {
        {"settings", [&](NotePads& p) { p.setNoteLayout(shifted); }},
        {"change", [&](NotePads& p) { p.changeLayout(shifted); }},
        {"next kind", [](NotePads& p) { p.nextLayoutKind(); }},
        {"octave", [](NotePads& p) { p.changeOctave(1); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        NotePads pads;
        const auto before = pads.padNotes();
        edit(pads);
        EXPECT_NE(pads.padNotes(), before);
        EXPECT_EQ(pads.padNotes(), pads.noteLayout().allNotes());
    }
}

// A release can go missing (a pad pressed again before its release arrived): the new press ends
// the old note first, so that no note is left sounding.
TEST(NotePads, APadPressedAgainEndsItsNoteAndTheRepeatStrikesEachHeldNoteWithItsVelocity) {
    NotePads pads;
    const auto note = [&](int column) {
        return static_cast<std::uint8_t>(*pads.noteLayout().info(column, 0).note);
    };
    EXPECT_EQ(pads.pad(0, 0, 90, true), (std::vector{M::noteOn(0, note(0), 90)}));
    EXPECT_EQ(pads.pad(0, 0, 60, true), (std::vector{M::noteOff(0, note(0), 0), M::noteOn(0, note(0), 60)}));
    pads.setAccent(true);
    EXPECT_EQ(pads.pad(2, 0, 10, true), (std::vector{M::noteOn(0, note(2), 127)}));

    EXPECT_FALSE(pads.repeatPeriod(120));
    pads.setRepeat(true);
    EXPECT_EQ(pads.repeatPeriod(120), std::chrono::milliseconds(250)); // 1/8 at 120 BPM
    EXPECT_EQ(pads.repeatNotes(), (std::vector{M::noteOff(0, note(0), 0), M::noteOn(0, note(0), 60),
                                               M::noteOff(0, note(2), 0), M::noteOn(0, note(2), 127)}));
    EXPECT_EQ(pads.pad(0, 0, 0, false), (std::vector{M::noteOff(0, note(0), 0)}));
    EXPECT_EQ(pads.pad(0, 0, 0, false), std::vector<M>{});
    EXPECT_EQ(pads.allNotesOff(), (std::vector{M::noteOff(0, note(2), 0)}));
    EXPECT_TRUE(pads.repeatNotes().empty());
}

} // namespace
} // namespace korvel
