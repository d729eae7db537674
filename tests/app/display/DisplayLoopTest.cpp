#include "app/display/DisplayLoop.h"

#include "app/runtime/ManualClock.h"
#include "tests/app/display/DisplayFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using test::FakeRenderer;
using test::FakeTransport;
using ::testing::Each;
using ::testing::ElementsAre;

ScreenModel page(const std::string& header) {
    ScreenModel model;
    model.header = header;
    return model;
}

// Drives the loop's passes by hand on made-up time, as the display thread would; the thread
// itself is never started here.
class DisplayLoopTest : public ::testing::Test {
protected:
    DisplayLoopTest() {
        auto r = std::make_unique<FakeRenderer>();
        auto t = std::make_unique<FakeTransport>();
        renderer = r.get();
        transport = t.get();
        loop = std::make_unique<DisplayLoop>(std::move(r), std::move(t), clock, log.sink());
    }
    ~DisplayLoopTest() override { Log::verbose = verboseBefore; }

    // Runs the passes due in the next `span`, each starting when the last one said.
    void runFor(std::chrono::nanoseconds span) {
        const TimePoint end = now + span;
        while (now < end)
            now = loop->pass(now);
    }
    void runPasses(int n) {
        for (int i = 0; i < n; ++i)
            now = loop->pass(now);
    }
    std::vector<std::string> sends() const {
        std::vector<std::string> s;
        for (const auto& e : transport->events)
            if (e.starts_with("send")) s.push_back(e);
        return s;
    }

    const bool verboseBefore = Log::verbose;
    ManualClock clock; // read only by the display thread, which these tests never start
    test::LogLines log;
    FakeRenderer* renderer;
    FakeTransport* transport;
    std::unique_ptr<DisplayLoop> loop;
    TimePoint now = TimePoint{} + 24h * 365 * 50;
};

TEST_F(DisplayLoopTest, PassesAreAThirtiethOfASecondApart) {
    EXPECT_EQ(loop->pass(now) - now, 33'333'333ns);
}

TEST_F(DisplayLoopTest, AMissingDisplayIsTriedAtMostEveryTwoSecondsAndLoggedOnlyWhenVerbose) {
    struct Case {
        const char* name;
        bool verbose;
        std::optional<std::string> error;
        std::vector<std::string> lines;
    } cases[] = {
        {"verbose", true, "Push display interface not found",
         std::vector<std::string>(3, "DEBUG display open failed: Push display interface not found")},
        {"verbose, no reason given", true, std::nullopt,
         std::vector<std::string>(3, "DEBUG display open failed: ?")},
        {"quiet", false, "Push display interface not found", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_unique<FakeRenderer>();
        auto t = std::make_unique<FakeTransport>();
        FakeTransport& fake = *t;
        fake.openResults.assign(100, false);
        fake.openError = c.error;
        test::LogLines lines;
        DisplayLoop display(std::move(r), std::move(t), clock, lines.sink());
        Log::verbose = c.verbose;
        display.setWantOpen(true);

        TimePoint at = now;
        auto runUntil = [&](std::chrono::nanoseconds offset) {
            while (at < now + offset)
                at = display.pass(at);
        };
        runUntil(1ns);
        EXPECT_EQ(fake.count("open failed"), 1);
        runUntil(2s); // none within two seconds of the last
        EXPECT_EQ(fake.count("open failed"), 1);
        runUntil(2s + 34ms);
        EXPECT_EQ(fake.count("open failed"), 2);
        runUntil(5s);
        EXPECT_EQ(fake.count("open failed"), 3);
        EXPECT_EQ(lines.take(), c.lines);
        EXPECT_EQ(fake.count("send 1"), 0);
    }
}

TEST_F(DisplayLoopTest, TheCurrentFrameIsSentOnEveryPassAndRedrawnOnlyForANewModel) {
    loop->setWantOpen(true);
    loop->setModel(page("Mix"));
    runPasses(30);
    EXPECT_THAT(log.take(), ElementsAre("INFO  display opened"));
    EXPECT_EQ(transport->events.front(), "open");
    EXPECT_EQ(sends().size(), 30u);
    EXPECT_THAT(sends(), Each("send 1"));
    EXPECT_EQ(renderer->renderCalls, 30);
    EXPECT_THAT(renderer->drawn, ElementsAre(page("Mix")));

    loop->setModel(page("Mix")); // the bridge builds an equal page on every tick
    loop->setModel(page("Device"));
    transport->events.clear();
    runPasses(3);
    EXPECT_THAT(sends(), ElementsAre("send 2", "send 2", "send 2"));
    EXPECT_THAT(renderer->drawn, ElementsAre(page("Mix"), page("Device")));
}

TEST_F(DisplayLoopTest, WhileNotWantedItRendersButNeitherOpensNorSends) {
    loop->setWantOpen(true);
    runPasses(3);
    ASSERT_EQ(sends().size(), 3u);

    // The Push went away: the open display is left alone and no longer fed.
    loop->setWantOpen(false);
    transport->events.clear();
    renderer->renderCalls = 0;
    runPasses(150);
    EXPECT_TRUE(transport->events.empty());
    EXPECT_EQ(renderer->renderCalls, 150);

    // Nor is a closed one reopened.
    transport->close();
    transport->events.clear();
    runFor(5s);
    EXPECT_TRUE(transport->events.empty());
    EXPECT_THAT(log.take(), ElementsAre("INFO  display opened")); // from the first open only
}

TEST_F(DisplayLoopTest, AFailedSendIsLoggedAndTheDisplayReopenedTwoSecondsAfterTheLastAttempt) {
    struct Case {
        const char* name;
        std::optional<std::string> error;
        const char* line;
    } cases[] = {
        {"time-out", "Operation timed out", "WARN  display send failed: Operation timed out"},
        {"no reason given", std::nullopt, "WARN  display send failed: ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_unique<FakeRenderer>();
        auto t = std::make_unique<FakeTransport>();
        FakeTransport& fake = *t;
        fake.sendResults = {true, true, false};
        fake.sendError = c.error;
        test::LogLines lines;
        DisplayLoop display(std::move(r), std::move(t), clock, lines.sink());
        display.setWantOpen(true);

        TimePoint at = now;
        for (int i = 0; i < 61; ++i)
            at = display.pass(at); // up to 2.0 s after the open
        EXPECT_THAT(fake.events, ElementsAre("open", "send 1", "send 1", "send 1"));
        EXPECT_THAT(lines.take(), ElementsAre("INFO  display opened", c.line));

        at = display.pass(at); // 2.03 s
        EXPECT_THAT(fake.events, ElementsAre("open", "send 1", "send 1", "send 1", "open", "send 1"));
        EXPECT_THAT(lines.take(), ElementsAre("INFO  display opened"));
    }
}

TEST_F(DisplayLoopTest, SnapshotsAreWrittenEveryTwoSecondsOnlyWithAPath) {
    runFor(5s);
    EXPECT_TRUE(renderer->snapshots.empty());

    // With no display attached or wanted, and whether or not the file can be written.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        renderer->snapshots.clear();
        renderer->snapshotsFail = fails;
        loop->setSnapshotPath("/tmp/page.png");
        runFor(5s);
        EXPECT_THAT(renderer->snapshots, ElementsAre("/tmp/page.png", "/tmp/page.png", "/tmp/page.png"));
        loop->setSnapshotPath(std::nullopt);
        runFor(5s);
    }
    EXPECT_EQ(renderer->snapshots.size(), 3u);
}

TEST_F(DisplayLoopTest, FrameRateIsCountedOverWindowsOfAtLeastOneSecond) {
    struct Case {
        std::chrono::nanoseconds gap;
        double fps;
    } cases[] = {
        {DisplayLoop::passInterval, 30.0},
        {100ms, 10.0},
        {400ms, 3 / 1.2}, // a window closes at the first pass a second or more after it opened
        {1500ms, 1.0 / 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap.count());
        auto r = std::make_unique<FakeRenderer>();
        DisplayLoop display(std::move(r), std::make_unique<FakeTransport>(), clock, log.sink());
        TimePoint at = now;
        display.pass(at);
        EXPECT_EQ(display.fps(), 0.0);
        while (at < now + 1s) {
            at += c.gap;
            display.pass(at);
        }
        EXPECT_NEAR(display.fps(), c.fps, 1e-6);
    }
}

TEST_F(DisplayLoopTest, AClockSetBackNeitherHoldsTheDisplayShutNorBreaksTheFrameRate) {
    transport->openResults.assign(10, false);
    loop->setWantOpen(true);
    loop->setSnapshotPath("/tmp/page.png");
    runFor(1500ms);
    ASSERT_EQ(transport->count("open failed"), 1);
    const double fps = loop->fps();

    now -= 1h;
    runFor(100ms);
    EXPECT_EQ(transport->count("open failed"), 2);
    EXPECT_EQ(renderer->snapshots.size(), 2u);
    EXPECT_EQ(loop->fps(), fps);
    runFor(1s);
    EXPECT_NEAR(loop->fps(), 30.0, 1e-6);
}

} // namespace
} // namespace korvel
