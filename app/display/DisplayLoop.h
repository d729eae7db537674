#pragma once
// Drives the Push display from its own thread, "push-display": about 30 times a second it takes
// the latest screen model the bridge published, has the renderer turn it into a frame (drawn
// only when the model changed) and sends that frame, the same one again when nothing changed.
// It keeps the display open while wanted (one attempt at most every 2 s), measures the frame
// rate, and writes a PNG snapshot every 2 s when asked to.
//
// Threads: the bridge's work queue calls open, setWantOpen, setModel, showBlackAndClose; the
// display thread alone uses the renderer and the transport. The model crosses under `lock_`,
// held only to copy or replace it.

#include "app/display/FrameRenderer.h"
#include "app/log/Log.h"
#include "app/push/PushDisplay.h"
#include "core/screen/ScreenModel.h"
#include "core/time/Clock.h"
#include "io/usb/DisplayTransport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace korvel {

class DisplayLoop final : public PushDisplay {
public:
    /// Where log lines go; DEBUG lines are offered only when `Log::verbose` is on.
    using LogSink = std::function<void(Log::Level, std::string_view)>;

    static constexpr std::chrono::nanoseconds passInterval{1'000'000'000 / 30};
    static constexpr std::chrono::seconds openRetryInterval{2};
    static constexpr std::chrono::seconds snapshotInterval{2};
    static constexpr std::chrono::seconds fpsWindow{1};
    /// At shutdown: how long to wait for the empty page to go out, then for the thread to end.
    /// Normally a frame takes a few tens of milliseconds; these only bound a write that hangs.
    static constexpr std::chrono::milliseconds blackWaitLimit{500};
    static constexpr std::chrono::milliseconds stopWaitLimit{1000};

    /// `clock` must outlive the loop.
    DisplayLoop(std::unique_ptr<FrameRenderer> renderer, std::unique_ptr<DisplayTransport> transport,
                const Clock& clock, LogSink log = Log::write);
    /// Stops the thread and waits for it.
    ~DisplayLoop() override;
    DisplayLoop(const DisplayLoop&) = delete;
    DisplayLoop& operator=(const DisplayLoop&) = delete;

    /// The display is wanted. Starts the display thread the first time; cheap to call again.
    void open() override;
    /// While false the thread keeps rendering but neither opens the display nor sends.
    void setWantOpen(bool want) override;
    bool wantOpen() const { return wantOpen_.load(); }
    /// Replaces the page shown from the next pass on. Ignored once the loop is closing.
    void setModel(ScreenModel model);
    /// Where to write PNG snapshots; absent: none.
    void setSnapshotPath(std::optional<std::string> path);
    /// Leaves the display showing the empty page, stops the thread for good and closes the
    /// display. Blocks until that page went out and the thread ended (bounded by the limits).
    void showBlackAndClose() override;

    /// Passes per second over the last window of at least one second; 0 before the first.
    double fps() const { return fps_.load(); }
    /// The transport is open. Any thread; a stale value only delays a decision.
    bool isOpen() const override { return transport_->isOpen(); }
    /// The display thread is looping.
    bool isRunning() const { return running_.load(); }

    /// One pass of the display thread at time `now`: open when due, render, send, snapshot,
    /// count. Returns when the next pass is due. Called by the thread; tests call it directly
    /// on a loop whose thread was never started.
    TimePoint pass(TimePoint now);

private:
    void run();
    void log(Log::Level level, std::string_view message);

    std::unique_ptr<FrameRenderer> renderer_;
    std::unique_ptr<DisplayTransport> transport_;
    const Clock& clock_;
    LogSink log_;

    // Shared with the work queue, under lock_.
    std::mutex lock_;
    std::condition_variable changed_;
    ScreenModel model_;
    std::optional<std::string> snapshotPath_;
    bool closing_ = false;      // showBlackAndClose began: the model stays empty
    bool blackPending_ = false; // the empty page was published and no pass has shown it yet
    bool blackShown_ = false;   // a pass rendered (and, when open, sent) the empty page
    bool wake_ = false;         // the next pass should start now
    bool finished_ = false;     // the thread has left its loop
    bool closeOnExit_ = false;  // the thread was still busy at shutdown: it closes the display

    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> wantOpen_{false};
    std::atomic<double> fps_{0};

    // The display thread's own.
    TimePoint lastOpenAttempt_ = distantPast;
    TimePoint lastSnapshot_ = distantPast;
    std::optional<TimePoint> windowStart_; // the first pass opens the first window
    int windowFrames_ = 0;
};

} // namespace korvel
