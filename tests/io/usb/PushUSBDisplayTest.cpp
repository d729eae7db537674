/*
 * Drives PushUSBDisplay against the fake libusb and checks which device it picks, the exact order
 * of its calls, the bytes it writes and what it gives back. A test sets devices and results on the
 * fake, calls open, send or close, then compares the recorded calls and writes and the counts of
 * open objects. The path under test is open, then send, which writes header and picture, then
 * close; a failed write closes the display until open is called again. The libusb context outlives
 * a close and goes only with the transport or when a listed device turns out to be gone. One last
 * test uses the real library.
 */
#include "io/usb/PushUSBDisplay.h"

#include "core/push/PushDisplayFrame.h"
#include "tests/io/usb/FakeLibUSB.h"

#include <deque>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using test::bulkIn;
using test::bulkOut;
using test::FakeDevice;
using test::FakeLibUSB;
using test::interruptOut;
using test::push3;
using ::testing::ElementsAre;

// A frame whose every byte tells where it belongs, so a piece written out of place shows.
Bytes numberedFrame() {
    // The factor 7 gives each run of 256 bytes distinct values, and i / 4096 shifts the pattern by
    // one per block: byte 0 is 0, byte 4096 is 1. The frame has 80 such blocks, so no two are
    // alike.
    Bytes frame(PushDisplayFrame::frameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    return frame;
}

class PushUSBDisplayTest : public ::testing::Test {
protected:
    // Everything the transport took from libusb it gave back.
    void expectNothingHeld() {
        // Lists and descriptors are needed only during open, while an open display keeps exactly
        // one handle. Contexts are not checked here, because the transport keeps its context after
        // a close.
        EXPECT_EQ(usb.openLists, 0);
        EXPECT_EQ(usb.openConfigs, 0);
        EXPECT_EQ(usb.openHandles, display.isOpen() ? 1 : 0);
    }

    // Declared before the display so that it is destroyed after it: the display's destructor still
    // calls into the fake.
    FakeLibUSB usb;
    PushUSBDisplay display{usb};
};

TEST_F(PushUSBDisplayTest, OpenFailuresLeaveItClosedWithTheReason) {
    struct Case {
        const char* name;
        std::function<void(FakeLibUSB&)> setUp;
        // Texts for libusb codes are worded as libusb_strerror words them; the others are the
        // transport's own.
        const char* error;
    } cases[] = {
        {"libusb cannot start", [](FakeLibUSB& u) { u.initResult = LIBUSB_ERROR_OTHER; },
         "USB device enumeration failed"},
        {"device list refused", [](FakeLibUSB& u) { u.listResult = LIBUSB_ERROR_NO_MEM; },
         "USB device enumeration failed"},
        {"no devices", [](FakeLibUSB&) {}, "Push display interface not found"},
        {"other vendor",
         [](FakeLibUSB& u) {
             u.devices = {{0x1234, 0x1969, {{0, {bulkOut(1)}}}}};
         },
         "Push display interface not found"},
        {"other Ableton product",
         [](FakeLibUSB& u) {
             u.devices = {{0x2982, 0x1968, {{0, {bulkOut(1)}}}}};
         },
         "Push display interface not found"},
        {"no interface 0",
         [](FakeLibUSB& u) {
             // The ids match, but the endpoint sits on interface 1, so the device does not count
             // as a display.
             u.devices = {{0x2982, 0x1969, {{1, {bulkOut(1)}}}}};
         },
         "Push display interface not found"},
        {"open refused",
         [](FakeLibUSB& u) {
             u.devices = {push3()};
             u.openResult = LIBUSB_ERROR_ACCESS;
         },
         "Access denied (insufficient permissions)"},
        {"no bulk OUT endpoint",
         [](FakeLibUSB& u) {
             // One endpoint has the right type but the wrong direction, the other the right
             // direction but the wrong type, so both properties must be tested.
             u.devices = {{0x2982, 0x1969, {{0, {bulkIn(1), interruptOut(2)}}}}};
         },
         "no bulk OUT endpoint"},
        {"kernel driver will not let go",
         [](FakeLibUSB& u) {
             u.devices = {push3()};
             u.kernelDriver = 1;
             u.detachResult = LIBUSB_ERROR_ACCESS;
         },
         "Access denied (insufficient permissions)"},
        {"interface held by other software",
         [](FakeLibUSB& u) {
             u.devices = {push3()};
             // The claim comes after the device is opened, so this failure also has to close the
             // handle, which the count below checks.
             u.claimResult = LIBUSB_ERROR_BUSY;
         },
         "Resource busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fake, so neither results nor counts carry over.
        FakeLibUSB fake;
        c.setUp(fake);
        PushUSBDisplay transport(fake);
        EXPECT_FALSE(transport.open());
        EXPECT_FALSE(transport.isOpen());
        EXPECT_EQ(transport.lastError(), c.error);
        // Sending while closed must fail rather than open the display.
        EXPECT_FALSE(transport.send(numberedFrame()));
        EXPECT_EQ(fake.openLists, 0);
        EXPECT_EQ(fake.openConfigs, 0);
        EXPECT_EQ(fake.openHandles, 0);
    }
}

TEST_F(PushUSBDisplayTest, OpensPush3AndPush2AndSkipsInterfacesOtherThanZero) {
    struct Case {
        const char* name;
        std::vector<FakeDevice> devices;
        // The recorded call names the product id, which tells which of the listed devices was
        // chosen.
        const char* opened;
        std::uint8_t endpoint;
    } cases[] = {
        {"Push 3", {push3()}, "open 0x1969", 0x01},
        {"Push 2", {{0x2982, 0x1967, {{0, {bulkOut(0x01)}}}}}, "open 0x1967", 0x01},
        {"display after another Ableton device without interface 0",
         {{0x2982, 0x1969, {{1, {bulkOut(0x01)}}}}, {0x2982, 0x1967, {{0, {bulkOut(0x02)}}}}},
         "open 0x1967",
         0x02},
        {"first bulk OUT endpoint, past IN and interrupt ones",
         {{0x2982, 0x1969, {{0, {bulkIn(1), interruptOut(2), bulkOut(3), bulkOut(4)}}}}},
         "open 0x1969",
         0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLibUSB fake;
        fake.devices = c.devices;
        PushUSBDisplay transport(fake);
        ASSERT_TRUE(transport.open());
        EXPECT_TRUE(transport.isOpen());
        EXPECT_EQ(transport.lastError(), std::nullopt);
        EXPECT_THAT(fake.calls, ::testing::Contains(c.opened));
        // The chosen endpoint shows only in a write, so a frame is sent to reveal it.
        ASSERT_TRUE(transport.send(numberedFrame()));
        EXPECT_EQ(fake.writes.front().endpoint, c.endpoint);
    }
}

TEST_F(PushUSBDisplayTest, OnlyTheFirstMatchingDeviceIsTried) {
    usb.devices = {push3(), {0x2982, 0x1967, {{0, {bulkOut(1)}}}}};
    usb.openResult = LIBUSB_ERROR_BUSY;
    EXPECT_FALSE(display.open());
    EXPECT_EQ(display.lastError(), "Resource busy");
    // A device that matches but refuses to open ends the search, unlike one without interface 0,
    // which is passed over. The list is still freed, and there is no exit: the context stays for
    // the next attempt.
    EXPECT_THAT(usb.calls, ElementsAre("init", "list", "open 0x1969", "free list"));
}

// Without a udev daemon a libusb context keeps listing the Push that was unplugged, not the one
// plugged in since: it cannot be opened, and only a fresh context finds the new one.
TEST_F(PushUSBDisplayTest, ADeviceUnpluggedSinceItWasListedIsLookedForOnceMoreInAFreshList) {
    struct Case {
        const char* name;
        // Results for the opens after the first successful one. Once they run out, opening
        // succeeds: one error means the retry works, two mean it fails as well.
        std::deque<int> opens;
        bool opened;
        std::vector<std::string> calls;
    } cases[] = {
        {"plugged in again", {LIBUSB_ERROR_NO_DEVICE}, true,
         {"list", "open 0x1969", "free list", "exit", "init", "list", "open 0x1969", "driver? 0", "claim 0",
          "free list"}},
        {"gone for good", {LIBUSB_ERROR_NO_DEVICE, LIBUSB_ERROR_NO_DEVICE}, false,
         {"list", "open 0x1969", "free list", "exit", "init", "list", "open 0x1969", "free list", "exit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLibUSB fake;
        fake.devices = {push3()};
        PushUSBDisplay transport(fake);
        // Creates the context, which close then keeps. That is why the expected calls begin with
        // "list" and not with "init".
        ASSERT_TRUE(transport.open()); // the context that will go stale
        transport.close();
        fake.takeCalls();
        fake.openResults = c.opens;
        EXPECT_EQ(transport.open(), c.opened);
        EXPECT_THAT(fake.takeCalls(), ::testing::ElementsAreArray(c.calls));
        EXPECT_EQ(transport.lastError(),
                  c.opened ? std::nullopt : std::optional<std::string>("No such device (it may have been disconnected)"));
        EXPECT_EQ(fake.openLists, 0);
        // The second failure ends the search without a third attempt and drops the fresh context
        // too, leaving none; success leaves the one that was remade.
        EXPECT_EQ(fake.contexts, c.opened ? 1 : 0) << "a context that lists a gone device is not kept";
    }
}

TEST_F(PushUSBDisplayTest, DetachesABoundKernelDriverBeforeClaimingAndGivesItBackOnClose) {
    usb.devices = {push3()};
    usb.kernelDriver = 1;
    ASSERT_TRUE(display.open());
    // The number after each call is the interface, not an answer. Detaching has to come before
    // claiming, since an interface bound to a kernel driver cannot be claimed.
    EXPECT_THAT(usb.takeCalls(),
                ElementsAre("init", "list", "open 0x1969", "driver? 0", "detach 0", "claim 0", "free list"));
    expectNothingHeld();
    display.close();
    EXPECT_FALSE(display.isOpen());
    // The interface is released before the driver is attached again, because a driver cannot bind
    // to a claimed one. Closing comes last, as both steps need the handle.
    EXPECT_THAT(usb.takeCalls(), ElementsAre("release 0", "attach 0", "close"));

    // Without a driver there is nothing to give back; reopening closes the old handle first.
    usb.kernelDriver = 0;
    ASSERT_TRUE(display.open());
    ASSERT_TRUE(display.open());
    // No "init" appears, since both opens reuse the context of the first, and no "attach", since
    // no driver was detached this time.
    EXPECT_THAT(usb.takeCalls(),
                ElementsAre("list", "open 0x1969", "driver? 0", "claim 0", "free list", "release 0", "close",
                            "list", "open 0x1969", "driver? 0", "claim 0", "free list"));
    expectNothingHeld();
}

TEST_F(PushUSBDisplayTest, AFrameIsTheHeaderThenTheWholePictureInOneWrite) {
    usb.devices = {push3()};
    ASSERT_TRUE(display.open());
    const Bytes frame = numberedFrame();
    ASSERT_TRUE(display.send(frame));
    EXPECT_EQ(display.framesSent(), 1u);

    // Two writes make one frame: the 16-byte header, then the picture, not split into smaller
    // transfers.
    ASSERT_EQ(usb.writes.size(), 2u);
    EXPECT_THAT(usb.writes[0].data, ElementsAre(0xFF, 0xCC, 0xAA, 0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(usb.writes[1].data == frame);
    for (const auto& write : usb.writes) {
        EXPECT_EQ(write.timeoutMs, 1000u);
        EXPECT_EQ(write.endpoint, 0x01);
    }

    ASSERT_TRUE(display.send(frame));
    EXPECT_EQ(display.framesSent(), 2u);
}

TEST_F(PushUSBDisplayTest, AFrameOfTheWrongLengthIsRefusedWithoutClosing) {
    usb.devices = {push3()};
    ASSERT_TRUE(display.open());
    // One byte short, one byte over, and empty.
    for (const std::size_t size :
         {PushDisplayFrame::frameBytes - 1, PushDisplayFrame::frameBytes + 1, std::size_t{0}}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(display.send(Bytes(size)));
    }
    // The length is checked before the header goes out, so the device never sees a frame that
    // cannot be completed. The refusal sets no error, so a false from send does not by itself mean
    // the display has closed.
    EXPECT_TRUE(usb.writes.empty());
    EXPECT_TRUE(display.isOpen());
    EXPECT_EQ(display.lastError(), std::nullopt);
    EXPECT_EQ(display.framesSent(), 0u);
}

TEST_F(PushUSBDisplayTest, AFailedWriteClosesAndTheNextOpenStartsClean) {
    struct Case {
        const char* name;
        std::size_t failingWrite; // 0 is the header
        int result;
        // Counts even when the result is success: 512 bytes taken of 327680 is a failed write.
        int transferred;
        const char* error;
    } cases[] = {
        {"header times out", 0, LIBUSB_ERROR_TIMEOUT, 0, "Operation timed out"},
        {"picture times out", 1, LIBUSB_ERROR_TIMEOUT, 4096, "Operation timed out"},
        {"device unplugged mid-frame", 1, LIBUSB_ERROR_NO_DEVICE, 0,
         "No such device (it may have been disconnected)"},
        {"endpoint stalled", 1, LIBUSB_ERROR_PIPE, 0, "Pipe error"},
        {"write takes part of the picture", 1, LIBUSB_SUCCESS, 512, "short write (512 of 327680 bytes)"},
        {"header takes part", 0, LIBUSB_SUCCESS, 8, "short write (8 of 16 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLibUSB fake;
        fake.devices = {push3()};
        fake.onBulk = [&](std::size_t index, int, int& transferred) {
            // Returning 0 without touching transferred lets the write pass whole. Indexes keep
            // counting across a reopen, so the frame sent after the failure is not hit again:
            // after failing at 1, its writes are 2 and 3.
            if (index != c.failingWrite) return 0;
            transferred = c.transferred;
            return c.result;
        };
        PushUSBDisplay transport(fake);
        ASSERT_TRUE(transport.open());
        fake.takeCalls();

        EXPECT_FALSE(transport.send(numberedFrame()));
        // A failed header leaves one recorded write, a failed picture two.
        EXPECT_EQ(fake.writes.size(), c.failingWrite + 1) << "no write after the failed one";
        EXPECT_FALSE(transport.isOpen());
        EXPECT_EQ(transport.lastError(), c.error);
        EXPECT_EQ(transport.framesSent(), 0u);
        // There is no "attach" because no kernel driver was bound in this test.
        EXPECT_THAT(fake.takeCalls(), ElementsAre("release 0", "close"));
        EXPECT_FALSE(transport.send(numberedFrame())) << "closed until opened again";

        ASSERT_TRUE(transport.open());
        EXPECT_EQ(transport.lastError(), std::nullopt);
        EXPECT_TRUE(transport.send(numberedFrame()));
        // Only complete frames count, so the failed one is not included.
        EXPECT_EQ(transport.framesSent(), 1u);
    }
}

TEST_F(PushUSBDisplayTest, ALibUSBThatCouldNotStartIsTriedAgain) {
    usb.devices = {push3()};
    usb.initResult = LIBUSB_ERROR_OTHER;
    EXPECT_FALSE(display.open());
    usb.initResult = 0;
    EXPECT_TRUE(display.open());
    // The failure is not remembered: the second open calls init again, and only the successful
    // call made a context.
    EXPECT_EQ(usb.contexts, 1);
}

TEST(PushUSBDisplayLifetimeTest, DestroyingReleasesTheDeviceAndLibUSB) {
    FakeLibUSB usb;
    usb.devices = {push3()};
    usb.kernelDriver = 1;
    {
        // The inner scope runs the destructor before the calls are checked. Exit must come last,
        // after the handle that belongs to the context is closed.
        PushUSBDisplay display(usb);
        ASSERT_TRUE(display.open());
        usb.takeCalls();
    }
    EXPECT_THAT(usb.calls, ElementsAre("release 0", "attach 0", "close", "exit"));
    EXPECT_EQ(usb.openHandles, 0);
    EXPECT_EQ(usb.contexts, 0);
}

// The real libusb: without a Push (CI, or a machine with no USB at all) a clean refusal.
TEST(PushUSBDisplaySystemTest, OpenFailsWithAReasonOrOpens) {
    PushUSBDisplay display;
    // Either outcome passes, but a refusal must give one of the two reasons below; a Push that is
    // found and then cannot be opened fails the test.
    if (display.open()) {
        EXPECT_TRUE(display.isOpen());
    } else {
        EXPECT_THAT(display.lastError(),
                    ::testing::Optional(::testing::AnyOf("USB device enumeration failed",
                                                         "Push display interface not found")));
    }
    // Also runs after a failed open, so closing a display that is not open has to be harmless.
    display.close();
    EXPECT_FALSE(display.isOpen());
}

} // namespace
} // namespace korvel
