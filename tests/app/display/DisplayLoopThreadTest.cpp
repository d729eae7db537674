#include "app/display/DisplayLoop.h"
#include "app/runtime/ManualClock.h"
#include "core/screen/ScreenModelJSON.h"
#include "tests/app/display/DisplayFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using test::FakeRenderer;
using test::FakeTransport;
using ::testing::ElementsAre;

// Moves a whole pass on each time it is read.
class SteppingClock final : public Clock {
public:
    TimePoint now() const override {
        return TimePoint{} + 1h + DisplayLoop::passInterval * ticks_.fetch_add(1);
    }

private:
    mutable std::atomic<long> ticks_{0};
};

// The real display thread, on a clock that moves a whole pass each time it is read: the thread
// never has a reason to wait, so nothing here depends on real time passing.
class DisplayLoopThreadTest : public ::testing::Test {
protected:
    DisplayLoopThreadTest() {
        auto r = std::make_unique<FakeRenderer>();
        auto t = std::make_unique<FakeTransport>();
        renderer = r.get();
        transport = t.get();
        loop = std::make_unique<DisplayLoop>(std::move(r), std::move(t), clock, log.sink());
    }

    SteppingClock clock;
    test::LogLines log;
    FakeRenderer* renderer;
    FakeTransport* transport;
    std::unique_ptr<DisplayLoop> loop;
};

TEST_F(DisplayLoopThreadTest, ShutdownLeavesTheEmptyPageOnTheDisplayThenClosesIt) {
    ScreenModel mix;
    mix.header = "Mix";
    loop->setModel(mix);
    loop->open();
    EXPECT_TRUE(loop->isRunning());
    loop->showBlackAndClose();
    EXPECT_FALSE(loop->isRunning());
    EXPECT_FALSE(loop->wantOpen());

    // The thread has ended, so its fakes can be read.
    ASSERT_FALSE(renderer->drawn.empty());
    EXPECT_EQ(renderer->drawn.back(), ScreenModel());
    const std::string black = "send " + std::to_string(renderer->drawn.size());
    ASSERT_GE(transport->events.size(), 3u);
    EXPECT_EQ(transport->events.front(), "open");
    EXPECT_THAT(std::vector(transport->events.end() - 2, transport->events.end()),
                ElementsAre(black, "close"));
    EXPECT_EQ(transport->sendingThread, "push-display");
    EXPECT_FALSE(loop->isOpen());

    // Nothing lights it again: a late page is ignored and the thread is not restarted.
    loop->setModel(mix);
    loop->open();
    EXPECT_FALSE(loop->isRunning());
    const std::size_t drawn = renderer->drawn.size();
    loop->pass(TimePoint{});
    EXPECT_EQ(renderer->drawn.size(), drawn);
}

TEST_F(DisplayLoopThreadTest, ShutdownAfterThePushLeftDrawsTheEmptyPageWithoutSendingIt) {
    // A page other than the empty one is on the glass first, so that the empty page is a
    // drawing of its own and a keep-alive of the first cannot pass for it.
    ScreenModel mix;
    mix.header = "Mix";
    loop->setModel(mix);
    loop->open();
    ASSERT_TRUE(transport->waitFor("send 1", 1));
    loop->setWantOpen(false);
    loop->showBlackAndClose();
    EXPECT_EQ(renderer->drawn.back(), ScreenModel());
    EXPECT_EQ(transport->events.back(), "close");
    EXPECT_EQ(transport->count("send " + std::to_string(renderer->drawn.size())), 0);
}

TEST_F(DisplayLoopThreadTest, ShutdownWithoutAThreadOnlyCloses) {
    loop->showBlackAndClose();
    EXPECT_THAT(transport->events, ElementsAre("close"));
    EXPECT_TRUE(renderer->drawn.empty());
    loop->open();
    EXPECT_FALSE(loop->isRunning());
}

TEST_F(DisplayLoopThreadTest, AThreadStartedForSnapshotsWritesThemAndNeverOpensTheDisplay) {
    std::string folder = (std::filesystem::temp_directory_path() / "korvel-display-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(folder.data()));
    ScreenModel mix;
    mix.header = "Mix";
    loop->setModel(mix);
    loop->setSnapshotPath(folder + "/page.png");
    loop->start();
    EXPECT_TRUE(loop->isRunning());
    const auto written = [&] {
        std::ifstream in(folder + "/page.json");
        std::ostringstream text;
        text << in.rdbuf();
        return screenModelFromJSONText(text.str()) == mix;
    };
    // Bounded only in case the loop is broken.
    for (int i = 0; i < 1000 && !written(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(written());
    loop->showBlackAndClose();
    EXPECT_FALSE(renderer->snapshots.empty());
    EXPECT_THAT(transport->events, ElementsAre("close"));
    std::filesystem::remove_all(folder);
}

// Time stands still short of the next keep-alive here: a thread that held a change back until
// then would never send it. (How soon it wakes for it is measured by the latency benchmark.)
TEST(DisplayLoopWakeTest, TheThreadSendsAChangeWithoutWaitingForTheKeepAlive) {
    ManualClock clock;
    auto t = std::make_unique<FakeTransport>();
    FakeTransport& transport = *t;
    test::LogLines log;
    DisplayLoop loop(std::make_unique<FakeRenderer>(), std::move(t), clock, log.sink());
    ScreenModel page;
    page.header = "Mix";
    loop.setModel(page);
    loop.open();
    ASSERT_TRUE(transport.waitFor("send 1", 1));

    clock.advance(100ms);
    page.header = "Device";
    loop.setModel(page);
    EXPECT_TRUE(transport.waitFor("send 2", 1));
    loop.showBlackAndClose();
    EXPECT_EQ(transport.count("send 1"), 1) << "no keep-alive while the clock stood still";
}

TEST_F(DisplayLoopThreadTest, DestroyingARunningLoopStopsItsThread) {
    loop->open();
    loop.reset();
    SUCCEED();
}

} // namespace
} // namespace korvel
