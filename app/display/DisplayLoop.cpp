#include "app/display/DisplayLoop.h"

#include <algorithm>
#include <fmt/format.h>
#include <pthread.h>
#include <utility>

namespace korvel {

namespace {

// More than `interval` since `last`. A clock set back past `last` counts as due too, or a step
// back of an hour would keep the display shut for an hour.
bool due(TimePoint last, TimePoint now, std::chrono::nanoseconds interval) {
    return now < last || now - last > interval;
}

} // namespace

DisplayLoop::DisplayLoop(std::unique_ptr<FrameRenderer> renderer, std::unique_ptr<DisplayTransport> transport,
                         const Clock& clock, LogSink log)
    : renderer_(std::move(renderer)), transport_(std::move(transport)), clock_(clock), log_(std::move(log)) {}

DisplayLoop::~DisplayLoop() {
    {
        std::lock_guard guard(lock_);
        running_ = false;
        wake_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DisplayLoop::open() {
    std::lock_guard guard(lock_);
    if (closing_) return;
    wantOpen_ = true;
    // Started once and never again: after showBlackAndClose the display stays dark.
    if (thread_.joinable()) return;
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void DisplayLoop::setWantOpen(bool want) {
    wantOpen_ = want;
}

void DisplayLoop::setModel(ScreenModel model) {
    {
        std::lock_guard guard(lock_);
        if (closing_) return;
        std::swap(model_, model);
    }
    // The old page is freed here, outside the lock.
}

void DisplayLoop::setSnapshotPath(std::optional<std::string> path) {
    std::lock_guard guard(lock_);
    snapshotPath_ = std::move(path);
}

TimePoint DisplayLoop::pass(TimePoint now) {
    if (!windowStart_ || now < *windowStart_) {
        windowStart_ = now;
        windowFrames_ = 0;
    } else if (now - *windowStart_ >= fpsWindow) {
        fps_ = windowFrames_ / std::chrono::duration<double>(now - *windowStart_).count();
        windowStart_ = now;
        windowFrames_ = 0;
    }

    if (wantOpen_ && !transport_->isOpen() && due(lastOpenAttempt_, now, openRetryInterval)) {
        lastOpenAttempt_ = now;
        if (transport_->open()) {
            log(Log::Level::info, "display opened");
        } else if (Log::verbose) {
            log(Log::Level::debug, "display open failed: " + transport_->lastError().value_or("?"));
        }
    }

    ScreenModel model;
    std::optional<std::string> snapshotPath;
    bool black = false;
    {
        std::lock_guard guard(lock_);
        model = model_;
        snapshotPath = snapshotPath_;
        black = std::exchange(blackPending_, false);
    }

    // Sent on every pass, changed or not: the display keeps showing a frame only while fed.
    const Bytes& frame = renderer_->render(model);
    if (transport_->isOpen() && wantOpen_ && !transport_->send(frame)) {
        log(Log::Level::warn, "display send failed: " + transport_->lastError().value_or("?"));
    }

    if (snapshotPath && due(lastSnapshot_, now, snapshotInterval)) {
        renderer_->savePNG(*snapshotPath); // a failed write is simply tried again next time
        lastSnapshot_ = now;
    }

    ++windowFrames_;
    if (black) {
        {
            std::lock_guard guard(lock_);
            blackShown_ = true;
        }
        changed_.notify_all();
    }
    return now + passInterval;
}

void DisplayLoop::run() {
    pthread_setname_np(pthread_self(), "push-display");
    while (running_) {
        TimePoint next;
        try {
            next = pass(clock_.now());
        } catch (const std::exception& e) {
            log(Log::Level::warn, fmt::format("display pass failed: {}", e.what()));
            next = clock_.now() + passInterval;
        } catch (...) {
            log(Log::Level::warn, "display pass failed");
            next = clock_.now() + passInterval;
        }
        // Bounded by one pass, so a clock set back cannot stall the display.
        const auto wait = std::min<std::chrono::nanoseconds>(next - clock_.now(), passInterval);
        std::unique_lock guard(lock_);
        if (wait > std::chrono::nanoseconds::zero())
            changed_.wait_for(guard, wait, [this] { return wake_ || !running_; });
        wake_ = false;
    }
    bool close = false;
    {
        std::lock_guard guard(lock_);
        finished_ = true;
        close = closeOnExit_;
    }
    changed_.notify_all();
    if (close) transport_->close();
}

void DisplayLoop::showBlackAndClose() {
    std::unique_lock guard(lock_);
    if (closing_) return;
    closing_ = true;
    model_ = ScreenModel();
    const bool threadLoops = thread_.joinable() && !finished_;
    if (threadLoops) {
        blackPending_ = true;
        wake_ = true;
        changed_.notify_all();
        changed_.wait_for(guard, blackWaitLimit, [this] { return blackShown_ || finished_; });
    }
    running_ = false;
    wantOpen_ = false;
    wake_ = true;
    changed_.notify_all();
    // The transport is the display thread's: close it here only once the thread is gone. A
    // thread still stuck in a write closes it itself when the write returns.
    bool closeHere = true;
    if (threadLoops && !changed_.wait_for(guard, stopWaitLimit, [this] { return finished_; })) {
        closeOnExit_ = true;
        closeHere = false;
    }
    guard.unlock();
    if (!closeHere) return;
    if (thread_.joinable()) thread_.join();
    transport_->close();
}

void DisplayLoop::log(Log::Level level, std::string_view message) {
    log_(level, message);
}

} // namespace korvel
