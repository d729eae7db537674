#pragma once
// Drives the Push display from its own thread, "push-display". A page the bridge hands over that
// differs from the last one is drawn and sent at once, but never sooner than one pass interval
// after the frame before; while nothing changes, the last frame is sent again every half second,
// since the Push blanks a display that has gone about two seconds without one. Idle, the thread
// sleeps until that keep-alive or a change. It keeps the display open while wanted (one attempt
// at most every 2 s, and one at once when it is wanted again), measures the rate of frames sent,
// and writes a snapshot every 2 s when asked to: the picture as PNG and the page it shows as
// JSON beside it, for a reader outside the process.
//
// Threads: the bridge's work queue calls open, setWantOpen, setModel, showBlackAndClose; the
// display thread alone uses the renderer and the transport. The model crosses under `lock_`,
// held only to swap it.

#include "app/display/FrameRenderer.h"
#include "app/log/Log.h"
#include "app/push/PushDisplay.h"
#include "core/screen/ScreenModel.h"
#include "core/time/Clock.h"
#include "io/usb/DisplayTransport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

    /// The shortest time between two frames.
    static constexpr std::chrono::nanoseconds passInterval{1'000'000'000 / 30};
    /// While the page stays the same the last frame goes out again this often: four times within
    /// the two seconds after which the Push blanks its display.
    static constexpr std::chrono::milliseconds keepAliveInterval{500};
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
    /// Starts the display thread without wanting the display, for snapshots while no Push is
    /// there (or the display is not to be used). Cheap to call again.
    void start();
    /// While false the thread neither opens the display nor sends, and a change does not wake it.
    /// Wanted again (the Push came back), the display is opened afresh at once.
    void setWantOpen(bool want) override;
    bool wantOpen() const { return wantOpen_.load(); }
    /// Hands over the page to show. One equal to the page handed over last changes nothing; a
    /// different one wakes the display thread. Ignored once the loop is closing. From one thread
    /// at a time (the work queue).
    void setModel(ScreenModel model);
    /// Where to write PNG snapshots (the JSON goes to `snapshotJSONPath` of it); absent: none.
    void setSnapshotPath(std::optional<std::string> path);
    /// The JSON file beside a snapshot: ".png" replaced by ".json", or ".json" appended.
    static std::string snapshotJSONPath(const std::string& pngPath);
    /// Leaves the display showing the empty page, stops the thread for good and closes the
    /// display. Blocks until that page went out and the thread ended (bounded by the limits).
    void showBlackAndClose() override;

    /// Frames sent per second over the last window of at least one second; 0 before the first.
    /// About 2 while the page stays the same (the keep-alive alone).
    double fps() const { return fps_.load(); }
    /// The transport is open. Any thread; a stale value only delays a decision.
    bool isOpen() const override { return transport_->isOpen(); }
    /// The display thread is looping.
    bool isRunning() const { return running_.load(); }

    /// One pass of the display thread at time `now`: open when due, send the current page when
    /// it changed, when the display was just opened or as the keep-alive, snapshot when due,
    /// count. Called by the thread; tests call it directly on a loop whose thread was never
    /// started, at the times `nextPass` gives.
    void pass(TimePoint now);
    /// When the next pass is due, counting what was handed over since the last one; absent when
    /// nothing is due until something is handed over (the display not wanted, no snapshots).
    std::optional<TimePoint> nextPass(TimePoint now);

private:
    void startLocked();
    void run();
    std::optional<TimePoint> nextPassLocked(TimePoint now) const;
    std::optional<TimePoint> scheduleAfterPass(TimePoint now) const;
    void log(Log::Level level, std::string_view message);

    std::unique_ptr<FrameRenderer> renderer_;
    std::unique_ptr<DisplayTransport> transport_;
    const Clock& clock_;
    LogSink log_;

    // The work queue's own: the page handed over last.
    ScreenModel handed_;

    // Shared with the work queue, under lock_.
    mutable std::mutex lock_;
    std::condition_variable changed_;
    ScreenModel model_;            // the page to show, until a pass takes it
    std::uint64_t generation_ = 0; // counts the pages handed over
    std::optional<std::string> snapshotPath_;
    bool closing_ = false;      // showBlackAndClose began: the model stays empty
    bool blackPending_ = false; // the empty page was published and no pass has shown it yet
    bool blackShown_ = false;   // a pass rendered (and, when open, sent) the empty page
    bool reopen_ = false;       // wanted again after not being wanted: open at once
    bool wake_ = false;         // the next pass should start now
    bool finished_ = false;     // the thread has left its loop
    bool closeOnExit_ = false;  // the thread was still busy at shutdown: it closes the display

    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> wantOpen_{false};
    std::atomic<double> fps_{0};

    // The display thread's own.
    ScreenModel current_;                // the page of the newest generation a pass took
    std::uint64_t currentGeneration_ = 0;
    std::optional<std::uint64_t> sentGeneration_; // the page of the last frame sent whole
    TimePoint lastPass_ = distantPast;
    TimePoint lastSend_ = distantPast;   // the last frame given to the transport
    TimePoint lastOpenAttempt_ = distantPast;
    TimePoint lastSnapshot_ = distantPast;
    std::optional<TimePoint> scheduled_ = distantPast; // what the last pass left due; at once before the first
    std::optional<TimePoint> windowStart_; // the first pass opens the first window
    int windowFrames_ = 0;
};

} // namespace korvel
