// The real queue, with its real thread. Nothing here waits on time: every test meets the queue
// through promises or runSync, and no assertion depends on how long anything took.

#include "app/runtime/AsioWorkQueue.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <set>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::chrono_literals;

std::string threadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(AsioWorkQueueTest, WorkRunsInPostingOrderOnOneThreadNamedAfterTheQueue) {
    AsioWorkQueue queue("korvel.bridge");
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::set<std::string> names;
    bool alwaysCurrent = true;
    for (int i = 0; i < 1000; ++i)
        queue.post([&, i] {
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            names.insert(threadName());
            alwaysCurrent = alwaysCurrent && queue.isCurrent();
        });
    queue.runSync([] {});

    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    EXPECT_EQ(names, std::set<std::string>{"korvel.bridge"});
    EXPECT_TRUE(alwaysCurrent);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(AsioWorkQueueTest, ANameTooLongForAThreadIsCutToFit) {
    AsioWorkQueue queue("korvel.a-rather-long-name");
    std::string name;
    queue.runSync([&] { name = threadName(); });
    EXPECT_EQ(name, "korvel.a-rather");
    EXPECT_EQ(queue.name(), "korvel.a-rather-long-name");
}

TEST(AsioWorkQueueTest, RunSyncWaitsForTheWorkAheadAndRunsAtOnceOnTheQueueItself) {
    AsioWorkQueue queue("test.queue");
    std::vector<std::string> steps;
    queue.post([&] { steps.push_back("posted before"); });
    queue.runSync([&] {
        steps.push_back("sync");
        // The shutdown joins the queue like this; from the queue itself it must not deadlock.
        queue.runSync([&] { steps.push_back("nested sync"); });
        steps.push_back("sync ends");
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"posted before", "sync", "nested sync", "sync ends"}));

    std::promise<void> fired;
    auto handle = queue.postAfter(0ms, [&] {
        queue.runSync([&] { steps.push_back("sync from delayed work"); });
        fired.set_value();
    });
    fired.get_future().wait();
    EXPECT_EQ(steps.back(), "sync from delayed work");
}

TEST(AsioWorkQueueTest, DelayedWorkRunsOnTheQueueEvenWhenItsHandleIsDropped) {
    AsioWorkQueue queue("test.queue");
    std::promise<bool> ranOnQueue;
    {
        TimerHandle dropped = queue.postAfter(1ms, [&] { ranOnQueue.set_value(queue.isCurrent()); });
    }
    EXPECT_TRUE(ranOnQueue.get_future().get());
}

TEST(AsioWorkQueueTest, CancelledWorkNeverRunsAndWhatItHoldsIsReleasedAtOnce) {
    struct Case {
        const char* what;
        bool cancelOnTheQueue;
    } cases[] = {{"cancelled from another thread", false}, {"cancelled on the queue", true}};
    for (const Case& c : cases) {
        AsioWorkQueue queue("test.queue");
        auto held = std::make_shared<int>(0);
        bool ran = false;
        TimerHandle handle = queue.postAfter(1h, [held, &ran] { ran = true; });
        if (c.cancelOnTheQueue)
            queue.runSync([&] { handle.cancel(); });
        else
            handle.cancel();
        handle.cancel();
        queue.runSync([] {}); // the cancellation has reached the queue
        EXPECT_EQ(held.use_count(), 1) << c.what << ": not kept for an hour";
        EXPECT_FALSE(ran) << c.what;
    }
}

TEST(AsioWorkQueueTest, CancellingWorkThatHasRunIsHarmless) {
    AsioWorkQueue queue("test.queue");
    std::promise<void> fired;
    TimerHandle handle = queue.postAfter(0ms, [&] { fired.set_value(); });
    fired.get_future().wait();
    handle.cancel();
    queue.runSync([&] { handle.cancel(); });
    int after = 0;
    queue.runSync([&] { ++after; });
    EXPECT_EQ(after, 1);
}

TEST(AsioWorkQueueTest, RepeatingWorkFiresUntilCancelledAndPeriodsBelowTheMinimumStillRepeat) {
    struct Case {
        const char* what;
        Duration period;
    } cases[] = {{"ordinary period", 1ms}, {"zero period", 0ms}, {"negative period", -1ms}};
    for (const Case& c : cases) {
        AsioWorkQueue queue("test.queue");
        int firings = 0;
        std::promise<void> third;
        TimerHandle handle;
        queue.runSync([&] {
            handle = queue.repeating(0ms, c.period, [&] {
                if (++firings == 3) {
                    handle.cancel();
                    third.set_value();
                }
            });
        });
        third.get_future().wait();

        // A one-shot due well after the next period would have been: by the time it runs, a
        // repeat that survived its cancellation would have fired.
        std::promise<void> later;
        auto marker = queue.postAfter(20 * WorkQueue::minimumPeriod + c.period, [&] { later.set_value(); });
        later.get_future().wait();
        int total = 0;
        queue.runSync([&] { total = firings; });
        EXPECT_EQ(total, 3) << c.what;
    }
}

TEST(AsioWorkQueueTest, WorkThatThrowsDoesNotStopTheQueue) {
    AsioWorkQueue queue("test.queue");
    queue.post([] { throw std::runtime_error("broken callback"); });
    queue.runSync([] { throw std::runtime_error("broken synchronous work"); });
    bool stillRunning = false;
    queue.runSync([&] { stillRunning = true; });
    EXPECT_TRUE(stillRunning);
}

TEST(AsioWorkQueueTest, HandlesOutliveTheQueueSafely) {
    TimerHandle pending, repeating;
    {
        AsioWorkQueue queue("test.queue");
        pending = queue.postAfter(1h, [] {});
        repeating = queue.repeating(1h, 1h, [] {});
    }
    pending.cancel();
    repeating.cancel();
}

TEST(AsioWorkQueueTest, TheQueueThreadNeverTakesTerminationSignals) {
    AsioWorkQueue queue("test.queue");
    sigset_t mask;
    queue.runSync([&] { pthread_sigmask(SIG_BLOCK, nullptr, &mask); });
    EXPECT_TRUE(sigismember(&mask, SIGINT));
    EXPECT_TRUE(sigismember(&mask, SIGTERM));
}

} // namespace
} // namespace korvel
