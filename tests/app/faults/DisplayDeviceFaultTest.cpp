// The display loop driving the real USB transport over a libusb that loses the device: pulled
// out in the middle of a frame, gone for a while, then back. The loop's passes run by hand on
// made-up time, each when the loop says it is due, as its thread would run them.

#include "app/display/DisplayLoop.h"
#include "app/runtime/ManualClock.h"
#include "core/push/PushDisplayFrame.h"
#include "io/usb/PushUSBDisplay.h"
#include "tests/app/display/DisplayFakes.h"
#include "tests/io/usb/FakeLibUSB.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::size_t writesPerFrame = 2; // the header and the picture

class DisplayDeviceFaultTest : public ::testing::Test {
protected:
    DisplayDeviceFaultTest() {
        usb.devices = {test::push3()};
        loop = std::make_unique<DisplayLoop>(std::make_unique<test::FakeRenderer>(),
                                             std::make_unique<PushUSBDisplay>(usb), clock, log.sink());
        Log::verbose = true;
    }
    ~DisplayDeviceFaultTest() override { Log::verbose = verboseBefore; }

    void runFor(std::chrono::nanoseconds span) {
        const TimePoint end = now + span;
        for (auto at = loop->nextPass(now); at && *at <= end; at = loop->nextPass(now)) {
            now = *at;
            loop->pass(now);
        }
        now = end;
    }
    // The page changes: the next frame differs from the one before.
    void change() { loop->setModel(page(++pages)); }
    static ScreenModel page(int n) {
        ScreenModel model;
        model.header = std::to_string(n);
        return model;
    }
    /// Frames written whole since the last call: a header followed by the picture.
    int wholeFramesWritten() {
        int whole = 0;
        std::size_t run = 0;
        for (std::size_t i = checked; i < usb.writes.size(); ++i) {
            const bool header = usb.writes[i].data.size() == PushDisplayFrame::header.size();
            if (!usb.writes[i].whole)
                run = 0;
            else
                run = header ? 1 : (run > 0 ? run + 1 : 0);
            if (run == writesPerFrame) {
                ++whole;
                run = 0;
            }
        }
        checked = usb.writes.size();
        return whole;
    }

    const bool verboseBefore = Log::verbose;
    test::FakeLibUSB usb;
    std::size_t checked = 0;
    int pages = 0;
    ManualClock clock;
    test::LogLines log;
    std::unique_ptr<DisplayLoop> loop;
    TimePoint now = TimePoint{} + 24h * 365 * 50;
};

TEST_F(DisplayDeviceFaultTest, ADeviceGoneMidFrameIsLoggedOnceAndReopenedWhenItIsBack) {
    loop->setWantOpen(true);
    runFor(1s);
    EXPECT_THAT(log.take(), ElementsAre("INFO  display opened"));
    EXPECT_EQ(wholeFramesWritten(), 3) << "the first frame and two keep-alives";

    // Pulled out during the picture of the next frame, a changed page; libusb then finds no
    // device to open.
    const std::size_t gone = usb.writes.size() + 1;
    usb.onBulk = [gone](std::size_t index, int, int&) { return index >= gone ? LIBUSB_ERROR_NO_DEVICE : 0; };
    change();
    runFor(DisplayLoop::passInterval);
    usb.devices.clear();
    EXPECT_THAT(log.take(), ElementsAre("WARN  display send failed: No such device (it may have been disconnected)"));
    EXPECT_EQ(usb.openHandles, 0) << "the handle of a gone device is closed";
    EXPECT_EQ(wholeFramesWritten(), 0);

    // Gone for four and a half seconds: nothing is written, and an open is tried every two
    // seconds (at 2 and 4 s), told of only in DEBUG lines.
    runFor(4500ms);
    EXPECT_EQ(usb.writes.size(), checked) << "nothing written while the device is gone";
    EXPECT_THAT(log.take(), ElementsAre("DEBUG display open failed: Push display interface not found",
                                        "DEBUG display open failed: Push display interface not found"));

    // Back: the next attempt opens it and whole frames flow at once, from a fresh header: the
    // current page, the keep-alives, and a page changing on every pass.
    usb.devices = {test::push3()};
    usb.onBulk = nullptr;
    runFor(2s);
    EXPECT_THAT(log.take(), ElementsAre("INFO  display opened"));
    EXPECT_EQ(usb.openHandles, 1);
    EXPECT_EQ(wholeFramesWritten(), 4) << "at 6 s and the keep-alives at 6.5, 7 and 7.5 s";
    for (int i = 0; i < 30; ++i) {
        change();
        runFor(DisplayLoop::passInterval);
    }
    EXPECT_EQ(wholeFramesWritten(), 30);
}

TEST_F(DisplayDeviceFaultTest, WritesThatKeepTimingOutCostOneWarningEachAndNeverStopTheRetries) {
    loop->setWantOpen(true);
    // Every write of every frame times out: the display takes nothing any more.
    usb.onBulk = [](std::size_t, int, int&) { return LIBUSB_ERROR_TIMEOUT; };
    runFor(6100ms);
    std::vector<std::string> lines = log.take();
    // One open and one failed frame at 0, 2, 4 and 6 s: each pass that finds it closed only
    // renders, and the retry waits out its two seconds.
    EXPECT_THAT(lines, ElementsAre("INFO  display opened", "WARN  display send failed: Operation timed out",
                                   "INFO  display opened", "WARN  display send failed: Operation timed out",
                                   "INFO  display opened", "WARN  display send failed: Operation timed out",
                                   "INFO  display opened", "WARN  display send failed: Operation timed out"));
    EXPECT_EQ(usb.writes.size(), 4u) << "each failed frame stops at its header";
    EXPECT_EQ(usb.openHandles, 0);

    usb.onBulk = nullptr;
    runFor(3s); // the next attempt is due at 8 s
    EXPECT_THAT(log.take(), ElementsAre("INFO  display opened"));
    EXPECT_EQ(wholeFramesWritten(), 3) << "at 8 s and the keep-alives at 8.5 and 9 s";
}

} // namespace
} // namespace korvel
