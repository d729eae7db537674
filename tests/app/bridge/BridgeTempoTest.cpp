// User stories of the tempo: Logic's MIDI clock, Tap Tempo, and clock bytes reaching the Push.
#include "BridgeScenario.h"

#include "core/push/ClockPacer.h"

#include <algorithm>
#include <cmath>

namespace korvel::testing {
namespace {

using M = MIDIMessage;

class BridgeTempoTest : public BridgeScenario {
public:
    void SetUp() override { startBridge(); }
    void clock(std::uint8_t status) {
        service->sendTo(service->findDestination("Push 3 Clock").value_or(0), Bytes{status});
        settle();
    }
    void tap() { userPlays(M::controlChange(0, rawValue(PushButton::tapTempo), 127)); }
    /// Clock ticks as the Push has received them so far.
    std::size_t ticksAtThePush() {
        pushDevice.pump();
        return static_cast<std::size_t>(std::count(pushDevice.all().begin(), pushDevice.all().end(), M::realtime(0xF8)));
    }
    /// `count` ticks `gap` apart, `together` at a time, straight onto the queue (a flood is too
    /// many for the simulated ends to answer after each).
    void ticks(int count, Duration gap, int together = 1) {
        const MIDIRef clockPort = service->findDestination("Push 3 Clock").value_or(0);
        for (int i = 0; i < count; ++i) {
            service->sendTo(clockPort, Bytes{0xF8});
            queue.runPending();
            if ((i + 1) % together == 0) queue.advance(gap);
        }
    }
};

TEST_F(BridgeTempoTest, TwentyFiveClockTicksGiveTheTempoAndStartNeedsTwentyFiveMore) {
    for (int i = 0; i < 24; ++i) {
        clock(0xF8);
        run(std::chrono::microseconds(20'833)); // 1/48 s: 125 BPM would be 1/50
    }
    EXPECT_EQ(bridge->tempoTracker().bpm(), 120);
    EXPECT_FALSE(bridge->tempoTracker().externalClock());
    clock(0xF8);
    EXPECT_NEAR(bridge->tempoTracker().bpm(), 120, 0.01);
    EXPECT_TRUE(bridge->tempoTracker().externalClock());

    clock(0xFA);
    for (int i = 0; i < 24; ++i) {
        clock(0xF8);
        run(10ms);
    }
    EXPECT_NEAR(bridge->tempoTracker().bpm(), 120, 0.01);
    clock(0xF8);
    EXPECT_NEAR(bridge->tempoTracker().bpm(), 250, 0.01);
}

TEST_F(BridgeTempoTest, ClockTempoOutsideWhatADAWAllowsIsIgnored) {
    struct Case {
        const char* story;
        Duration tickGap;
        double tempo;
    };
    const std::vector<Case> cases = {
        {"a flood of clock bytes at once", Duration::zero(), 120},
        {"faster than 990 BPM", 2ms, 120},          // 1250 BPM
        {"just under 990 BPM", 2530us, 988.14},     // 60 / (24 × 2.53 ms)
        {"slower than 5 BPM", 600ms, 120},          // 4.17 BPM
        {"just over 5 BPM", 490ms, 5.10},           // 60 / (24 × 0.49 s)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        bridge->tempoTracker().set(120);
        clock(0xFA);
        for (int i = 0; i < 25; ++i) {
            clock(0xF8);
            if (c.tickGap > Duration::zero()) run(c.tickGap, c.tickGap);
        }
        EXPECT_NEAR(bridge->tempoTracker().bpm(), c.tempo, 0.01);
        EXPECT_EQ(bridge->tempoTracker().externalClock(), c.tempo != 120);
    }
}

TEST_F(BridgeTempoTest, EveryClockByteReachesThePush) {
    const std::size_t before = pushDevice.all().size();
    for (std::uint8_t status : {0xFA, 0xF8, 0xFB, 0xFC})
        clock(status);
    const std::vector<M> fresh(pushDevice.all().begin() + static_cast<long>(before), pushDevice.all().end());
    ASSERT_EQ(fresh.size(), 4u);
    EXPECT_EQ(fresh[0], M::realtime(0xFA));
    EXPECT_EQ(fresh[3], M::realtime(0xFC));
}

// A DAW's clock reaches the Push one for one, whether steady, bunched by a scheduler or at the
// fastest tempo korvel takes.
TEST_F(BridgeTempoTest, ARealClockReachesThePushTickForTick) {
    struct Case {
        const char* story;
        Duration gap;
        int together;
        double tempo;
    };
    const std::vector<Case> cases = {
        {"120 BPM", 20833us, 1, 120},
        {"120 BPM, four ticks at a time", 83333us, 4, 120},
        {"just under 990 BPM", 2530us, 1, 988.14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        clock(0xFA);
        const std::size_t before = ticksAtThePush();
        ticks(96, c.gap, c.together);
        EXPECT_EQ(ticksAtThePush() - before, 96u);
        EXPECT_NEAR(bridge->tempoTracker().bpm(), c.tempo, 0.05);
    }
}

// A flood of clock bytes (10 kHz) is passed on no faster than 396 ticks a second, the pace of
// 990 BPM, and the tempo read from the real clock before and after it stays right.
TEST_F(BridgeTempoTest, AClockFloodReachesThePushAtTheFastestTempoAndLeavesTheTempoAlone) {
    ticks(48, 25ms); // 100 BPM
    EXPECT_NEAR(bridge->tempoTracker().bpm(), 100, 0.01);

    std::vector<std::size_t> perSecond;
    for (int second = 0; second < 3; ++second) {
        const std::size_t before = ticksAtThePush();
        ticks(10'000, 100us);
        perSecond.push_back(ticksAtThePush() - before);
        EXPECT_NEAR(bridge->tempoTracker().bpm(), 100, 0.01);
    }
    EXPECT_LE(perSecond[0], 396u + ClockPacer::burst);
    for (std::size_t second = 1; second < perSecond.size(); ++second) {
        EXPECT_LE(perSecond[second], 396u) << second;
        EXPECT_GE(perSecond[second], 395u) << second; // the Push still has a clock
    }

    // 120 BPM after it: a beat that began in the flood is no tempo, so the reading goes from the
    // old tempo to the new, with nothing in between.
    queue.advance(20833us); // the clock's next tick after the flood
    const std::size_t before = ticksAtThePush();
    std::vector<double> readings;
    for (int i = 0; i < 48; ++i) {
        ticks(1, 20833us);
        if (std::abs(bridge->tempoTracker().bpm() - 100) > 0.01)
            readings.push_back(bridge->tempoTracker().bpm());
    }
    ASSERT_FALSE(readings.empty());
    for (double tempo : readings)
        EXPECT_NEAR(tempo, 120, 0.01);
    EXPECT_EQ(ticksAtThePush() - before, 48u);
}

TEST_F(BridgeTempoTest, TapTempoAveragesTapsWithinThreeSeconds) {
    struct Case {
        const char* story;
        std::vector<Duration> gaps; // before each tap after the first
        double tempo;
        const char* hint;
    };
    const std::vector<Case> cases = {
        {"a single tap shows the tempo", {}, 120, "Tap: 120 BPM"},
        {"half a second apart", {500ms, 500ms}, 120, "Tap: 120 BPM"},
        {"0.4 s then 0.6 s average to 0.5 s", {400ms, 600ms}, 120, "Tap: 120 BPM"},
        {"0.75 s apart", {750ms}, 80, "Tap: 80 BPM"},
        {"faster than 300 BPM changes nothing", {150ms, 150ms}, 120, "Tap: 120 BPM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        run(3s); // earlier taps are forgotten
        bridge->tempoTracker().set(120);
        tap();
        for (Duration gap : c.gaps) {
            run(gap);
            tap();
        }
        EXPECT_NEAR(bridge->tempoTracker().bpm(), c.tempo, 0.01);
        ASSERT_TRUE(bridge->notices().headerHint());
        EXPECT_EQ(bridge->notices().headerHint()->text, c.hint);
        EXPECT_EQ(logicApp.received("Push 3 Commands").back(), M::controlChange(15, 9, 0));
        EXPECT_FALSE(bridge->notices().notification()); // tap tempo's command is quiet
    }
}

} // namespace
} // namespace korvel::testing
