#include "app/display/DisplayLoop.h"

#include "app/runtime/ManualClock.h"
#include "core/screen/ScreenModelJSON.h"
#include "tests/app/display/DisplayFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using test::FakeRenderer;
using test::FakeTransport;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

ScreenModel page(const std::string& header) {
    ScreenModel model;
    model.header = header;
    return model;
}

// Runs a loop's passes by hand on made-up time, each at the moment the loop says the next one is
// due, as the display thread does; the thread itself is never started.
class PassDriver {
public:
    PassDriver(DisplayLoop& loop, FakeTransport& transport, TimePoint start)
        : loop_(loop), transport_(transport), now(start) {}

    // Runs the passes due up to now + `span` and moves on to that time. Returns how many ran.
    int runFor(std::chrono::nanoseconds span) {
        const TimePoint end = now + span;
        int passes = 0;
        for (;;) {
            const auto at = loop_.nextPass(now);
            if (!at || *at > end) break;
            now = std::max(now, *at);
            const std::size_t before = transport_.events.size();
            loop_.pass(now);
            for (std::size_t i = before; i < transport_.events.size(); ++i)
                if (transport_.events[i].starts_with("send")) sendTimes.push_back(now);
            // A loop that asks for passes faster than frames may go out is spinning.
            EXPECT_LE(++passes, span / DisplayLoop::passInterval + 4) << "passes without end";
            if (passes > span / DisplayLoop::passInterval + 4) break;
        }
        now = end;
        return passes;
    }
    std::vector<std::string> sends() const {
        std::vector<std::string> s;
        for (const auto& e : transport_.events)
            if (e.starts_with("send")) s.push_back(e);
        return s;
    }

private:
    DisplayLoop& loop_;
    FakeTransport& transport_;

public:
    TimePoint now;
    std::vector<TimePoint> sendTimes; // when each frame was given to the transport
};

class DisplayLoopTest : public ::testing::Test {
protected:
    DisplayLoopTest() {
        auto r = std::make_unique<FakeRenderer>();
        auto t = std::make_unique<FakeTransport>();
        renderer = r.get();
        transport = t.get();
        loop = std::make_unique<DisplayLoop>(std::move(r), std::move(t), clock, log.sink());
        driver = std::make_unique<PassDriver>(*loop, *transport, TimePoint{} + 24h * 365 * 50);
    }
    ~DisplayLoopTest() override {
        Log::verbose = verboseBefore;
        std::filesystem::remove_all(folder);
    }

    int runFor(std::chrono::nanoseconds span) { return driver->runFor(span); }
    std::vector<std::string> sends() const { return driver->sends(); }
    TimePoint& now() { return driver->now; }
    // The loop open on the page "Mix", its first frame sent.
    void openOnMix() {
        loop->setWantOpen(true);
        loop->setModel(page("Mix"));
        runFor(1ns);
        ASSERT_THAT(sends(), ElementsAre("send 1"));
    }

    // Snapshots go to a folder of the test's own, where the JSON beside the picture is written.
    static std::string makeFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "korvel-display-XXXXXX").string();
        if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
        return name;
    }
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const bool verboseBefore = Log::verbose;
    const std::string folder = makeFolder();
    const std::string snapshotPNG = folder + "/page.png";
    const std::string snapshotJSON = folder + "/page.json";
    ManualClock clock; // read only by the display thread, which these tests never start
    test::LogLines log;
    FakeRenderer* renderer;
    FakeTransport* transport;
    std::unique_ptr<DisplayLoop> loop;
    std::unique_ptr<PassDriver> driver;
};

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
        auto t = std::make_unique<FakeTransport>();
        FakeTransport& fake = *t;
        fake.openResults.assign(100, false);
        fake.openError = c.error;
        test::LogLines lines;
        DisplayLoop display(std::make_unique<FakeRenderer>(), std::move(t), clock, lines.sink());
        PassDriver run(display, fake, driver->now);
        Log::verbose = c.verbose;
        display.setWantOpen(true);

        EXPECT_EQ(run.runFor(1ns), 1);
        EXPECT_EQ(fake.count("open failed"), 1);
        EXPECT_EQ(run.runFor(2s - 2ns), 0) << "no pass within two seconds of the last attempt";
        EXPECT_EQ(run.runFor(1ns), 1);
        EXPECT_EQ(fake.count("open failed"), 2);
        EXPECT_EQ(run.runFor(3s), 1);
        EXPECT_EQ(fake.count("open failed"), 3);
        EXPECT_EQ(lines.take(), c.lines);
        EXPECT_THAT(run.sends(), IsEmpty());
    }
}

TEST_F(DisplayLoopTest, WhileThePageStaysTheSameOnlyTheKeepAliveGoesOutTwiceASecond) {
    openOnMix();
    EXPECT_THAT(log.take(), ElementsAre("INFO  display opened"));

    // The bridge hands over an equal page on every tick: that is no change.
    int passes = 0;
    for (int tick = 0; tick < 150; ++tick) {
        loop->setModel(page("Mix"));
        passes += runFor(DisplayLoop::passInterval);
    }
    EXPECT_EQ(passes, 9) << "no pass but the keep-alive's in five seconds";
    EXPECT_EQ(sends().size(), 10u);
    EXPECT_THAT(sends(), Each("send 1"));
    for (std::size_t i = 1; i < driver->sendTimes.size(); ++i)
        EXPECT_EQ(driver->sendTimes[i] - driver->sendTimes[i - 1], DisplayLoop::keepAliveInterval);
    EXPECT_THAT(renderer->drawn, ElementsAre(page("Mix"))) << "drawn once";
    EXPECT_NEAR(loop->fps(), 2.0, 1e-6);
}

TEST_F(DisplayLoopTest, AChangedPageGoesOutAtOnceButNeverWithinAPassOfTheFrameBefore) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds handedAfterLastFrame;
        std::chrono::nanoseconds sentAfterLastFrame;
    } cases[] = {
        {"a quiet moment after the last frame", 200ms, 200ms},
        {"just after the last frame", 10ms, DisplayLoop::passInterval},
        {"with the last frame", 0ns, DisplayLoop::passInterval},
        {"just before the keep-alive", 499ms, 499ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_unique<FakeRenderer>();
        auto t = std::make_unique<FakeTransport>();
        FakeTransport& fake = *t;
        DisplayLoop display(std::move(r), std::move(t), clock, log.sink());
        PassDriver run(display, fake, driver->now);
        display.setWantOpen(true);
        display.setModel(page("Mix"));
        run.runFor(1ns);
        const TimePoint lastFrame = run.sendTimes.back();

        run.now = lastFrame + c.handedAfterLastFrame;
        display.setModel(page("Device"));
        EXPECT_EQ(display.nextPass(run.now), lastFrame + c.sentAfterLastFrame);
        run.runFor(c.sentAfterLastFrame - c.handedAfterLastFrame);
        EXPECT_THAT(run.sends(), ElementsAre("send 1", "send 2"));
        EXPECT_EQ(run.sendTimes.back(), lastFrame + c.sentAfterLastFrame);

        // The keep-alive counts from the changed frame.
        run.runFor(DisplayLoop::keepAliveInterval);
        EXPECT_THAT(run.sends(), ElementsAre("send 1", "send 2", "send 2"));
    }
}

TEST_F(DisplayLoopTest, APassDueForAnotherReasonSendsNoChangeWithinAPassOfTheFrameBefore) {
    loop->setSnapshotPath(snapshotPNG); // the next one is due 2 s after the first frame
    openOnMix();
    const TimePoint start = driver->sendTimes.front();
    runFor(1990ms - 1ns);
    loop->setModel(page("Device"));
    runFor(1ns);
    loop->setModel(page("Mixer")); // 10 ms before the snapshot's pass
    runFor(50ms);
    ASSERT_EQ(renderer->snapshots.size(), 2u);
    EXPECT_THAT(sends(), ElementsAre("send 1", "send 1", "send 1", "send 1", "send 2", "send 3"));
    EXPECT_EQ(driver->sendTimes.back(), start + 1990ms + DisplayLoop::passInterval);
}

TEST_F(DisplayLoopTest, PagesChangingFasterThanFramesGoOutOncePerPassTheNewestFirst) {
    openOnMix();
    // A new page every 10 ms for a second: a frame goes out one pass interval after the one
    // before, showing the newest page, and none of the pages between is drawn.
    const TimePoint start = now();
    for (int i = 0; i < 100; ++i) {
        loop->setModel(page("Mix " + std::to_string(i)));
        runFor(10ms);
    }
    ASSERT_GE(driver->sendTimes.size(), 30u);
    for (std::size_t i = 1; i < driver->sendTimes.size(); ++i)
        EXPECT_EQ(driver->sendTimes[i] - driver->sendTimes[i - 1], DisplayLoop::passInterval);
    EXPECT_EQ(driver->sendTimes.size(), 1 + static_cast<std::size_t>((now() - start) / DisplayLoop::passInterval));
    EXPECT_EQ(renderer->drawn.size(), driver->sendTimes.size()) << "drawn only to be sent";
    EXPECT_NEAR(loop->fps(), 30.0, 1.0);
}

TEST_F(DisplayLoopTest, WhileNotWantedNothingIsOpenedSentOrEvenPassed) {
    openOnMix();

    // The Push went away: the open display is left alone and no longer fed, and after the
    // frame rate has fallen to 0 the thread has nothing to wake for, changes or not.
    loop->setWantOpen(false);
    transport->events.clear();
    runFor(2s);
    EXPECT_EQ(loop->fps(), 0.0);
    for (int i = 0; i < 150; ++i)
        loop->setModel(page("Mix " + std::to_string(i)));
    EXPECT_EQ(loop->nextPass(now()), std::nullopt);
    EXPECT_EQ(runFor(5s), 0);
    EXPECT_THAT(transport->events, IsEmpty());

    // Nor is a closed one reopened.
    transport->close();
    transport->events.clear();
    EXPECT_EQ(runFor(5s), 0);
    EXPECT_THAT(transport->events, IsEmpty());
    EXPECT_THAT(log.take(), ElementsAre("INFO  display opened")); // from the first open only
}

TEST_F(DisplayLoopTest, WantedAgainTheDisplayIsOpenedAfreshAtOnceAndShowsTheCurrentPage) {
    struct Case {
        const char* name;
        bool leftOpen;        // no write noticed the device going: the old handle looks open
        bool lastOpenFailed;  // an attempt just before the Push went
    } cases[] = {
        {"the old handle still looks open", true, false},
        {"closed by a failed write", false, false},
        {"an open failed a moment before", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = std::make_unique<FakeTransport>();
        FakeTransport& fake = *t;
        test::LogLines lines;
        DisplayLoop display(std::make_unique<FakeRenderer>(), std::move(t), clock, lines.sink());
        PassDriver run(display, fake, driver->now);
        display.setWantOpen(true);
        display.setModel(page("Mix"));
        run.runFor(1s);
        if (!c.leftOpen) {
            fake.sendResults = {false};
            run.runFor(DisplayLoop::keepAliveInterval); // the keep-alive at 1.5 s fails
        }
        if (c.lastOpenFailed) {
            fake.openResults = {false};
            run.runFor(DisplayLoop::keepAliveInterval); // so does the open at 2 s
        }
        display.setWantOpen(false);
        display.setModel(page("Device"));
        run.runFor(200ms);
        fake.events.clear();

        // The Push is back 200 ms after it went.
        display.setWantOpen(true);
        EXPECT_EQ(display.nextPass(run.now), run.now);
        run.runFor(1ns);
        EXPECT_THAT(fake.events, ElementsAre("open", "send 2"));
    }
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
        auto t = std::make_unique<FakeTransport>();
        FakeTransport& fake = *t;
        fake.sendResults = {true, true, false}; // the second keep-alive fails
        fake.sendError = c.error;
        test::LogLines lines;
        DisplayLoop display(std::make_unique<FakeRenderer>(), std::move(t), clock, lines.sink());
        PassDriver run(display, fake, driver->now);
        display.setWantOpen(true);

        run.runFor(1s);
        EXPECT_THAT(fake.events, ElementsAre("open", "send 1", "send 1", "send 1"));
        EXPECT_THAT(lines.take(), ElementsAre("INFO  display opened", c.line));
        // Closed, it is written no more, not even by a change, until two seconds after the open.
        display.setModel(page("Device"));
        run.runFor(1s - 1ns);
        EXPECT_EQ(fake.events.size(), 4u);

        run.runFor(1ns); // two seconds after the open: opened, and the current page sent at once
        EXPECT_THAT(fake.events, ElementsAre("open", "send 1", "send 1", "send 1", "open", "send 2"));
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
        loop->setSnapshotPath(snapshotPNG);
        EXPECT_EQ(loop->nextPass(now()), now()) << "the first is written at once";
        runFor(5s);
        EXPECT_THAT(renderer->snapshots, ElementsAre(snapshotPNG, snapshotPNG, snapshotPNG));
        loop->setSnapshotPath(std::nullopt);
        runFor(5s);
    }
    EXPECT_EQ(renderer->snapshots.size(), 3u);
}

TEST_F(DisplayLoopTest, EachSnapshotWritesThePageItShowsAsJSONBesideThePictureWhole) {
    const auto readJSON = [&]() -> std::optional<ScreenModel> {
        std::ifstream in(snapshotJSON);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return screenModelFromJSONText(text.str());
    };
    ScreenModel mixer = page("Mixer");
    ScreenModel::Column kick;
    kick.title = "Kick";
    kick.value = "-6.0 dB";
    mixer.columns.push_back(kick);
    loop->setModel(mixer);
    loop->setSnapshotPath(snapshotPNG);
    runFor(1ns);
    ASSERT_THAT(renderer->drawn, ElementsAre(mixer));
    EXPECT_EQ(readJSON(), mixer);

    // A file that cannot be replaced (a folder stands in its place) is written at the next
    // snapshot once it can, and no temporary file is left behind either way.
    std::filesystem::remove(snapshotJSON);
    std::filesystem::create_directory(snapshotJSON);
    loop->setModel(page("Device"));
    runFor(2s);
    EXPECT_THAT(filesInFolder(), ElementsAre("page.json"));
    EXPECT_TRUE(std::filesystem::is_directory(snapshotJSON));
    std::filesystem::remove(snapshotJSON);
    runFor(2s);
    EXPECT_EQ(readJSON(), page("Device"));
    EXPECT_THAT(filesInFolder(), ElementsAre("page.json"));
}

TEST_F(DisplayLoopTest, TheSnapshotJSONPathReplacesAPNGEndingOrIsAppended) {
    const struct {
        const char* png;
        const char* json;
    } cases[] = {
        {"/tmp/page.png", "/tmp/page.json"}, {"page.png", "page.json"},
        {"/tmp/page", "/tmp/page.json"},     {"/tmp/page.PNG", "/tmp/page.PNG.json"},
        {"/tmp/a.png.old", "/tmp/a.png.old.json"}, {".png", ".json"},
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayLoop::snapshotJSONPath(c.png), c.json) << c.png;
}

TEST_F(DisplayLoopTest, TheFrameRateCountsFramesSentOverWindowsOfAtLeastOneSecond) {
    struct Case {
        const char* name;
        std::optional<std::chrono::nanoseconds> changeEvery; // absent: the page stays the same
        bool displayThere;
        double fps;
    } cases[] = {
        {"a change every tick", DisplayLoop::passInterval, true, 30.0},
        {"a change every 100 ms", 100ms, true, 10.0},
        {"a change every 400 ms", 400ms, true, 3.0},
        {"a quiet page", std::nullopt, true, 2.0},
        {"changes and no display", 100ms, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = std::make_unique<FakeTransport>();
        FakeTransport& fake = *t;
        if (!c.displayThere) fake.openResults.assign(100, false);
        DisplayLoop display(std::make_unique<FakeRenderer>(), std::move(t), clock, log.sink());
        PassDriver run(display, fake, driver->now);
        display.setWantOpen(true);
        run.runFor(1ns);
        EXPECT_EQ(display.fps(), 0.0);
        const auto step = c.changeEvery.value_or(100ms);
        for (int i = 0; run.now < driver->now + 3s; ++i) {
            if (c.changeEvery) display.setModel(page(std::to_string(i)));
            run.runFor(step);
        }
        EXPECT_NEAR(display.fps(), c.fps, 1e-6);
    }
}

TEST_F(DisplayLoopTest, AClockSetBackNeitherHoldsTheDisplayShutNorStopsTheKeepAlive) {
    transport->openResults = {false};
    loop->setWantOpen(true);
    loop->setSnapshotPath(snapshotPNG);
    runFor(1500ms);
    ASSERT_EQ(transport->count("open failed"), 1);

    now() -= 1h;
    runFor(100ms);
    EXPECT_EQ(transport->count("open"), 1) << "retried at once";
    EXPECT_EQ(renderer->snapshots.size(), 2u);
    EXPECT_EQ(sends().size(), 1u);

    // And once open, a second step back does not stop the frames for an hour.
    now() -= 1h;
    runFor(2s);
    EXPECT_EQ(sends().size(), 1u + 1 + 4);
    EXPECT_NEAR(loop->fps(), 2.0, 1e-6);
}

} // namespace
} // namespace korvel
