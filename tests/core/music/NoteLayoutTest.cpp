#include "core/music/NoteLayout.h"

#include <climits>
#include <gtest/gtest.h>

namespace korvel {

// Readable failures: "38 inScale" instead of the object's bytes.
void PrintTo(const PadNoteInfo& info, std::ostream* os) {
    static const char* const kinds[] = {"root", "inScale", "outOfScale", "invalid"};
    *os << (info.note ? std::to_string(*info.note) : "none") << " "
        << (static_cast<std::size_t>(info.kind) < 4 ? kinds[static_cast<std::size_t>(info.kind)] : "?");
}

namespace {

using Kind = PadNoteKind;

struct Pad {
    int column, row;
    std::optional<int> note;
    Kind kind;
};

void expectPads(const NoteLayout& layout, std::initializer_list<Pad> pads, const char* what) {
    for (const Pad& p : pads)
        EXPECT_EQ(layout.info(p.column, p.row), (PadNoteInfo{p.note, p.kind}))
            << what << ": pad (" << p.column << ", " << p.row << ")";
}

NoteLayout melodic(int scaleIndex, int rootNote, bool inKey, int interval, int octave) {
    return {scaleIndex, rootNote, inKey, interval, octave, NoteLayout::Kind::melodic};
}

NoteLayout drum(NoteLayout::Kind kind, int octave) {
    // Root and scale are set to odd values to show that drum layouts ignore them.
    return {20, 5, false, 7, octave, kind};
}

TEST(NoteLayout, FreshLayoutIsCMajorInFourthsFromC1) {
    expectPads(NoteLayout{},
               {{0, 0, 36, Kind::root},
                {1, 0, 38, Kind::inScale},
                {0, 1, 41, Kind::inScale},
                {7, 0, 48, Kind::root},
                {7, 7, 84, Kind::root}},
               "fresh");
}

TEST(NoteLayout, Melodic) {
    using K = Kind;
    struct Case {
        const char* what;
        NoteLayout layout;
        std::initializer_list<Pad> pads;
    } cases[] = {
        {"chromatic pads are classed by the scale",
         melodic(0, 0, false, 3, 3),
         {{1, 0, 37, K::outOfScale}, {0, 1, 41, K::inScale}, {2, 0, 38, K::inScale}, {0, 0, 36, K::root}}},
        {"chromatic class follows root and scale (D minor)",
         melodic(1, 2, false, 3, 3),
         {{0, 0, 38, K::root}, {1, 0, 39, K::outOfScale}, {3, 0, 41, K::inScale}, {4, 0, 42, K::outOfScale}}},
        {"chromatic interval beyond 7 uses the step for 7",
         melodic(0, 0, false, 9, 3),
         {{0, 1, 47, K::inScale}, {0, 2, 58, K::outOfScale}}},
        {"chromatic interval 1 steps a whole tone per row",
         melodic(0, 0, false, 1, 3),
         {{0, 1, 38, K::inScale}}},
        {"five-note scale wraps into the next octave after five degrees",
         melodic(12, 0, true, 3, 3),
         {{4, 0, 45, K::inScale}, {5, 0, 48, K::root}, {0, 1, 43, K::inScale}}},
        {"interval 0 repeats the first row", melodic(0, 0, true, 0, 3), {{3, 5, 41, K::inScale}}},
        {"top of the range: octave 9, root B",
         melodic(0, 11, true, 3, 9),
         {{0, 0, 119, K::root},
          {0, 1, 124, K::inScale},
          {4, 0, 126, K::inScale},
          {5, 0, std::nullopt, K::invalid},
          {7, 7, std::nullopt, K::invalid}}},
        {"octave 0 starts on note 0", melodic(0, 0, true, 3, 0), {{0, 0, 0, K::root}}},
        {"bottom of the range: octave -2 is partly below note 0",
         melodic(0, 0, true, 3, -2),
         {{0, 0, std::nullopt, K::invalid},
          {6, 2, std::nullopt, K::invalid},
          {6, 6, 17, K::inScale},
          {0, 7, 12, K::root}}},
        {"below note 0 is invalid, not clipped",
         melodic(0, 0, true, 3, -3),
         {{0, 0, std::nullopt, K::invalid}, {0, 6, std::nullopt, K::invalid}, {0, 7, 0, K::root}}},
    };
    for (const Case& c : cases)
        expectPads(c.layout, c.pads, c.what);
}

TEST(NoteLayout, DrumLayoutsIgnoreRootAndScaleAndHaveNoRootPads) {
    using K = Kind;
    using L = NoteLayout::Kind;
    const std::nullopt_t none = std::nullopt;
    struct Case {
        const char* what;
        NoteLayout layout;
        std::initializer_list<Pad> pads;
    } cases[] = {
        {"drum16 plays a 4 x 4 block from 36",
         drum(L::drum16, 3),
         {{0, 0, 36, K::inScale},
          {3, 0, 39, K::inScale},
          {0, 1, 40, K::inScale},
          {3, 3, 51, K::inScale},
          {4, 0, none, K::invalid},
          {0, 4, none, K::invalid},
          {7, 7, none, K::invalid}}},
        {"drum16 at octave 0 starts below note 0",
         drum(L::drum16, 0),
         {{0, 0, none, K::invalid}, {3, 2, none, K::invalid}, {0, 3, 0, K::inScale}}},
        {"drum16 past the top", drum(L::drum16, 8), {{3, 2, 127, K::inScale}, {0, 3, none, K::invalid}}},
        {"drum64 quadrants start at 36, 52, 68, 84",
         drum(L::drum64, 3),
         {{0, 0, 36, K::inScale},
          {3, 3, 51, K::inScale},
          {4, 0, 52, K::inScale},
          {0, 4, 68, K::inScale},
          {4, 4, 84, K::inScale},
          {7, 7, 99, K::inScale}}},
        {"drum64 at octave 6 runs off the top",
         drum(L::drum64, 6),
         {{7, 3, 115, K::inScale},
          {3, 6, 127, K::inScale},
          {0, 7, none, K::invalid},
          {4, 4, none, K::invalid}}},
    };
    for (const Case& c : cases)
        expectPads(c.layout, c.pads, c.what);
}

// Fields are kept in range by their callers, but a stray value must never index past a
// table or overflow; it either plays a sensible note or reports the pad invalid.
TEST(NoteLayout, FieldsOutOfRangeAreSafe) {
    using K = Kind;
    const std::nullopt_t none = std::nullopt;
    struct Case {
        const char* what;
        NoteLayout layout;
        std::initializer_list<Pad> pads;
    } cases[] = {
        {"scale index past the end reads the last scale",
         melodic(999, 0, true, 3, 3),
         {{1, 0, 37, K::inScale}}},
        {"negative scale index reads the first scale", melodic(-5, 0, true, 3, 3), {{1, 0, 38, K::inScale}}},
        {"negative interval in key counts down the scale",
         melodic(0, 0, true, -1, 3),
         {{0, 1, 35, K::inScale}}},
        {"negative interval chromatically repeats the row",
         melodic(0, 0, false, -4, 3),
         {{0, 1, 36, K::root}}},
        {"huge interval",
         melodic(0, 0, true, INT_MAX, 3),
         {{1, 0, 38, K::inScale}, {7, 7, none, K::invalid}}},
        {"huge octave",
         melodic(0, 0, true, 3, INT_MAX),
         {{0, 0, none, K::invalid}, {7, 7, none, K::invalid}}},
        {"hugely negative octave", melodic(0, 0, true, 3, INT_MIN), {{0, 0, none, K::invalid}}},
        {"huge root", melodic(0, INT_MAX, true, 3, 3), {{0, 0, none, K::invalid}}},
        {"drum16 huge octave", drum(NoteLayout::Kind::drum16, INT_MAX), {{0, 0, none, K::invalid}}},
        {"drum64 hugely negative octave",
         drum(NoteLayout::Kind::drum64, INT_MIN),
         {{7, 7, none, K::invalid}}},
        {"unknown layout kind",
         {0, 0, true, 3, 3, static_cast<NoteLayout::Kind>(9)},
         {{0, 0, none, K::invalid}}},
        {"pads off the grid",
         NoteLayout{},
         {{8, 0, none, K::invalid},
          {0, 8, none, K::invalid},
          {-1, 0, none, K::invalid},
          {0, INT_MIN, none, K::invalid}}},
    };
    for (const Case& c : cases)
        expectPads(c.layout, c.pads, c.what);
}

TEST(NoteLayout, AllNotesIsIndexedRowThenColumn) {
    const NoteLayout layouts[] = {NoteLayout{}, melodic(3, 7, false, 5, 1), drum(NoteLayout::Kind::drum16, 3),
                                  drum(NoteLayout::Kind::drum64, 2)};
    for (const NoteLayout& layout : layouts) {
        const auto grid = layout.allNotes();
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
                EXPECT_EQ(grid[row][column], layout.info(column, row)) << column << ", " << row;
    }
    EXPECT_EQ(NoteLayout{}.allNotes()[1][0].note, 41);
}

TEST(NoteLayout, ScaleAndKindRawValues) {
    EXPECT_EQ(melodic(13, 0, true, 3, 3).scale().name, "Harmonic Minor");
    EXPECT_EQ(melodic(35, 0, true, 3, 3).scale().name, "Messiaen 7");
    for (int raw = 0; raw < 3; ++raw)
        EXPECT_EQ(rawValue(noteLayoutKindFromRaw(raw).value()), raw);
    EXPECT_EQ(noteLayoutKindFromRaw(3), std::nullopt);
    EXPECT_EQ(noteLayoutKindFromRaw(-1), std::nullopt);
}

} // namespace
} // namespace korvel
