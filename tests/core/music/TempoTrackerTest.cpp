#include "core/music/TempoTracker.h"

#include <gtest/gtest.h>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;

const TimePoint start = TimePoint{} + 1000h;

// Whether a tap sets the tempo decides whether the note repeat starts again at the new period.
TEST(TempoTracker, ATapSetsTheTempoOnlyFromTapsWithinThreeSecondsAndNoFasterThan300BPM) {
    struct Case {
        const char* story;
        std::vector<Duration> gaps; // before each tap after the first
        bool setsTheTempo;          // at the last tap
        double tempo;
    };
    const std::vector<Case> cases = {
        {"a single tap", {}, false, 120},
        {"0.5 s apart", {500ms}, true, 120},
        {"just under three seconds apart", {2999ms}, true, 60 / 2.999},
        {"three seconds apart: the first is forgotten", {3s}, false, 120},
        {"0.2 s apart is faster than 300 BPM", {200ms}, false, 120},
        {"a slow pair and a fast tap average to 0.4 s", {600ms, 200ms}, true, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        TempoTracker tempo;
        TimePoint t = start;
        bool set = tempo.tap(t);
        for (Duration gap : c.gaps)
            set = tempo.tap(t += gap);
        EXPECT_EQ(set, c.setsTheTempo);
        EXPECT_NEAR(tempo.bpm(), c.tempo, 1e-9);
    }
}

TEST(TempoTracker, TheUsersTempoIsNoLongerLogicsAndTheKnobStopsAtItsEnds) {
    struct Case {
        double from;
        int delta;
        double to;
    };
    for (const Case& c : std::vector<Case>{{120, 5, 125}, {298, 5, 300}, {22, -5, 20}, {500, -1, 300}}) {
        SCOPED_TRACE(c.from);
        TempoTracker tempo;
        TimePoint t = start;
        for (int i = 0; i < 25; ++i)
            tempo.clock(0xF8, t += 20833us); // 120 BPM from Logic
        ASSERT_TRUE(tempo.externalClock());
        tempo.set(c.from);
        EXPECT_FALSE(tempo.externalClock());
        tempo.nudge(c.delta);
        EXPECT_EQ(tempo.bpm(), c.to);
    }
}

// "Logic is playing" reads the newest timing clock: start and stop alone are no clock.
TEST(TempoTracker, OnlyTimingClockCountsAsTheClockRunning) {
    TempoTracker tempo;
    EXPECT_EQ(tempo.lastClockTick(), distantPast);
    tempo.clock(0xFA, start);
    tempo.clock(0xFC, start + 1s);
    EXPECT_EQ(tempo.lastClockTick(), distantPast);
    tempo.clock(0xF8, start + 2s);
    tempo.clock(0xFC, start + 3s);
    EXPECT_EQ(tempo.lastClockTick(), start + 2s);
    EXPECT_EQ(tempo.bpm(), 120);
}

} // namespace
} // namespace korvel
