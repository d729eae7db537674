// display-vm-check MODE — the host side of the display VM tests, run in the VM against the
// emulated Push display (tools/push-display-emulator):
//   send N     opens the display and sends N different frames; prints "last HASH" of the last
//   timeout    sends frames until a write has failed, the display was opened again and ten more
//              frames went out, while the guest script has the emulated display stop reading
//              or stall; prints "error TEXT" of the first failure
//   loop SECS  runs the display loop for SECS seconds on a page, then shuts it down dark;
//              prints "sent N", "fps F" and "black HASH" of the empty page's frame
// Exits 0 when everything went as it should, 1 otherwise (with the reason on standard error).

#include "app/display/DisplayLoop.h"
#include "app/runtime/SystemClock.h"
#include "core/push/PushDisplayFrame.h"
#include "io/usb/PushUSBDisplay.h"
#include "tools/push-display-emulator/DisplayFrameChecker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace korvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int fail(const std::string& why) {
    std::fprintf(stderr, "display-vm-check: %s\n", why.c_str());
    return 1;
}

std::string hex(std::uint64_t hash) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The device has just been plugged in: give the host a moment to have it enumerated.
bool openSoon(PushUSBDisplay& display) {
    const auto deadline = Clock::now() + 10s;
    while (!display.open()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

Bytes numbered(int n) {
    Bytes frame(PushDisplayFrame::frameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i * 31 + n);
    return frame;
}

int send(int count) {
    PushUSBDisplay display;
    if (!openSoon(display)) return fail("open: " + display.lastError().value_or("?"));
    for (int i = 0; i < count; ++i) {
        if (!display.send(numbered(i)))
            return fail("frame " + std::to_string(i) + ": " + display.lastError().value_or("?"));
    }
    if (display.framesSent() != static_cast<std::uint64_t>(count)) return fail("framesSent is wrong");
    std::printf("last %s\n", hex(fnv1a(numbered(count - 1))).c_str());
    return 0;
}

int timeout() {
    PushUSBDisplay display;
    if (!openSoon(display)) return fail("open: " + display.lastError().value_or("?"));
    std::optional<std::string> firstError;
    bool reopened = false;
    int afterReopen = 0;
    const auto deadline = Clock::now() + 60s;
    for (int i = 0; afterReopen < 10; ++i) {
        if (Clock::now() > deadline) return fail("no failure and recovery within 60 s");
        if (!display.isOpen()) {
            if (!display.open())
                return fail("open after a failed write: " + display.lastError().value_or("?"));
            reopened = true;
        }
        if (display.send(numbered(i))) {
            if (reopened) ++afterReopen;
            continue;
        }
        if (display.isOpen()) return fail("still open after a failed write");
        if (!firstError) firstError = display.lastError().value_or("?");
        reopened = false;
        afterReopen = 0;
    }
    std::printf("error %s\n", firstError->c_str());
    return 0;
}

// Draws nothing: a page in one colour, the empty page black, as the real renderer's frames
// would be for the transport.
class SolidRenderer final : public FrameRenderer {
public:
    const Bytes& render(const ScreenModel& model) override {
        if (last_ && *last_ == model) return frame_;
        const RGB colour = model == ScreenModel() ? RGB::black : RGB{200, 40, 90};
        Bytes rgba(PushDisplayFrame::inputBytes);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = colour.r;
            rgba[i + 1] = colour.g;
            rgba[i + 2] = colour.b;
            rgba[i + 3] = 0xFF;
        }
        PushDisplayFrame::encode(rgba, frame_);
        last_ = model;
        return frame_;
    }
    bool savePNG(const std::string&) override { return false; }

private:
    Bytes frame_;
    std::optional<ScreenModel> last_;
};

int loop(int seconds) {
    auto transport = std::make_unique<PushUSBDisplay>();
    PushUSBDisplay& usb = *transport;
    const SystemClock clock;
    DisplayLoop display(std::make_unique<SolidRenderer>(), std::move(transport), clock);
    ScreenModel page;
    page.header = "VM";
    display.setModel(page);
    display.open();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double fps = display.fps();
    display.showBlackAndClose();

    SolidRenderer black;
    std::printf("sent %llu\nfps %.0f\nblack %s\n", static_cast<unsigned long long>(usb.framesSent()), fps,
                hex(fnv1a(black.render(ScreenModel()))).c_str());
    if (usb.framesSent() == 0) return fail("no frame was sent");
    if (display.isOpen()) return fail("the display is still open after shutdown");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "send" && argc == 3) return send(std::atoi(argv[2]));
    if (mode == "timeout" && argc == 2) return timeout();
    if (mode == "loop" && argc == 3) return loop(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: display-vm-check send N | timeout | loop SECONDS\n");
    return 2;
}
