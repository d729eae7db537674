#include "app/runtime/ManualWorkQueue.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;

struct Firing {
    std::string what;
    Duration at; // since the queue's start
    bool operator==(const Firing&) const = default;
};

void PrintTo(const Firing& run, std::ostream* out) {
    *out << run.what << " at " << std::chrono::duration_cast<std::chrono::microseconds>(run.at).count()
         << " us";
}

// Records which work ran and what the clock read while it ran.
class ManualWorkQueueTest : public ::testing::Test {
protected:
    WorkQueue::Task record(std::string what) {
        return [this, what] { runs.push_back({what, queue.clock().now() - ManualClock::defaultStart}); };
    }

    ManualWorkQueue queue;
    std::vector<Firing> runs;
};

TEST_F(ManualWorkQueueTest, WorkRunsInTimeOrderTiesInSchedulingOrderWithTheClockAtEachDueTime) {
    auto c = queue.postAfter(30ms, record("c"));
    auto a1 = queue.postAfter(10ms, record("a1"));
    auto a2 = queue.postAfter(10ms, record("a2"));
    queue.post(record("posted"));
    auto r = queue.repeating(20ms, 15ms, record("r"));
    EXPECT_TRUE(runs.empty()) << "nothing runs until the test lets time pass";

    queue.advance(50ms);
    const std::vector<Firing> expected = {{"posted", 0ms}, {"a1", 10ms}, {"a2", 10ms}, {"r", 20ms},
                                          {"c", 30ms},     {"r", 35ms},  {"r", 50ms}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(queue.clock().now(), ManualClock::defaultStart + 50ms);

    queue.advance(-10ms);
    EXPECT_EQ(queue.clock().now(), ManualClock::defaultStart + 50ms) << "time never runs backwards";
    EXPECT_EQ(queue.pendingCount(), 1u) << "only the repeating work is left";
}

TEST_F(ManualWorkQueueTest, WorkScheduledByWorkRunsInTheSameAdvanceWhenItFallsDue) {
    std::vector<TimerHandle> handles;
    auto first = queue.postAfter(10ms, [&] {
        record("first")();
        queue.post(record("posted"));
        handles.push_back(queue.postAfter(5ms, record("soon")));
        handles.push_back(queue.postAfter(15ms, record("later")));
        handles.push_back(queue.postAfter(-5ms, record("negative delay")));
    });
    queue.advance(20ms);
    EXPECT_EQ(runs, (std::vector<Firing>{
                        {"first", 10ms}, {"posted", 10ms}, {"negative delay", 10ms}, {"soon", 15ms}}));
    EXPECT_EQ(queue.pendingCount(), 1u);

    runs.clear();
    queue.advance(5ms);
    EXPECT_EQ(runs, (std::vector<Firing>{{"later", 25ms}}));
}

TEST_F(ManualWorkQueueTest, PostedWorkWaitsForRunPendingWhichDoesNotMoveTheClock) {
    queue.post(record("a"));
    auto due = queue.postAfter(0ms, record("b"));
    auto notDue = queue.postAfter(1ns, record("c"));
    EXPECT_TRUE(runs.empty());
    queue.runPending();
    EXPECT_EQ(runs, (std::vector<Firing>{{"a", 0ms}, {"b", 0ms}}));
    EXPECT_EQ(queue.clock().now(), ManualClock::defaultStart);
}

TEST_F(ManualWorkQueueTest, CancelledWorkNeverRunsAndIsReleasedAtOnce) {
    auto held = std::make_shared<int>(0);
    TimerHandle handle = queue.postAfter(1s, [held] {});
    TimerHandle copy = handle;
    ASSERT_EQ(held.use_count(), 2);

    copy.cancel();
    EXPECT_EQ(held.use_count(), 1) << "the work and what it holds are gone before its time";
    EXPECT_EQ(queue.pendingCount(), 0u);
    handle.cancel();        // twice, through the other copy
    TimerHandle().cancel(); // a handle of no work
    queue.advance(2s);
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(ManualWorkQueueTest, CancellingAfterTheWorkRanChangesNothing) {
    TimerHandle done = queue.postAfter(10ms, record("done"));
    queue.advance(10ms);
    TimerHandle later = queue.postAfter(10ms, record("later"));
    done.cancel();
    done.cancel();
    queue.advance(10ms);
    EXPECT_EQ(runs, (std::vector<Firing>{{"done", 10ms}, {"later", 20ms}}));
}

TEST_F(ManualWorkQueueTest, DroppingAHandleDoesNotCancelButReplacingDoes) {
    { TimerHandle dropped = queue.postAfter(10ms, record("dropped handle")); }
    TimerHandle release = queue.postAfter(10ms, record("first release"));
    release.replace(queue.postAfter(20ms, record("second release")));
    queue.advance(30ms);
    EXPECT_EQ(runs, (std::vector<Firing>{{"dropped handle", 10ms}, {"second release", 20ms}}));

    release.cancel(); // the handle now refers to the second, already run: harmless
}

TEST_F(ManualWorkQueueTest, RepeatingWorkStartsAtOnceThenKeepsItsPeriodUntilItCancelsItself) {
    TimerHandle tick;
    int firings = 0;
    tick = queue.repeating(0ms, 100ms, [&] {
        record("tick")();
        if (++firings == 3) tick.cancel();
    });
    queue.runPending();
    EXPECT_EQ(runs, (std::vector<Firing>{{"tick", 0ms}})) << "a zero first delay fires without waiting";

    queue.advance(1s);
    EXPECT_EQ(runs, (std::vector<Firing>{{"tick", 0ms}, {"tick", 100ms}, {"tick", 200ms}}));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(ManualWorkQueueTest, PeriodsBelowTheMinimumAreRaisedSoTheQueueNeverSpins) {
    struct Case {
        const char* what;
        Duration period;
    } cases[] = {{"zero", 0ms}, {"negative", -5ms}, {"below the minimum", 1ns}};
    for (const Case& c : cases) {
        ManualWorkQueue local;
        int firings = 0;
        auto handle = local.repeating(0ms, c.period, [&] { ++firings; });
        local.advance(10 * WorkQueue::minimumPeriod);
        EXPECT_EQ(firings, 11) << c.what << ": once at the start and once per minimum period";
    }
}

TEST_F(ManualWorkQueueTest, RunSyncRunsAfterTheWorkAheadOfItOrAtOnceFromInsideWork) {
    queue.post(record("ahead"));
    queue.runSync(record("sync"));
    EXPECT_EQ(runs, (std::vector<Firing>{{"ahead", 0ms}, {"sync", 0ms}}));

    runs.clear();
    queue.post([&] {
        record("outer starts")();
        queue.runSync(record("inner sync"));
        record("outer ends")();
    });
    queue.post(record("next"));
    queue.runPending();
    EXPECT_EQ(runs, (std::vector<Firing>{
                        {"outer starts", 0ms}, {"inner sync", 0ms}, {"outer ends", 0ms}, {"next", 0ms}}));
}

TEST_F(ManualWorkQueueTest, WorkThatThrowsDoesNotStopTheQueue) {
    queue.post([] { throw std::runtime_error("broken callback"); });
    auto repeating = queue.repeating(0ms, 10ms, [&] {
        record("repeating")();
        throw 42;
    });
    queue.post(record("after"));
    queue.advance(10ms);
    EXPECT_EQ(runs, (std::vector<Firing>{{"repeating", 0ms}, {"after", 0ms}, {"repeating", 10ms}}));
}

TEST_F(ManualWorkQueueTest, HandlesOutliveTheQueueSafely) {
    TimerHandle handle;
    {
        ManualWorkQueue local;
        handle = local.postAfter(1s, [] {});
    }
    handle.cancel();
}

} // namespace
} // namespace korvel
