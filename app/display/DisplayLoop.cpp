#include "app/display/DisplayLoop.h"

#include "core/screen/ScreenModelJSON.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvel {

namespace {

// When something last done at `last` is due again. A clock set back past `last` makes it due
// at once, or a step back of an hour would keep the display dark or shut for an hour.
TimePoint dueAt(TimePoint last, std::chrono::nanoseconds interval, TimePoint now) {
    return now < last ? now : last + interval;
}

bool isDue(TimePoint last, std::chrono::nanoseconds interval, TimePoint now) {
    return dueAt(last, interval, now) <= now;
}

void earliest(std::optional<TimePoint>& next, TimePoint candidate) {
    if (!next || candidate < *next) next = candidate;
}

// A temporary file beside `path` renamed over it, so that a reader polling the page never sees
// half of one. Created exclusively: a link planted at a fixed name is never written through.
bool replaceFile(const std::string& path, std::string_view text) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string temporary = path.substr(0, nameStart) + "." + path.substr(nameStart) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool written = ::fchmod(fd, 0644) == 0;
    while (written && !text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) text.remove_prefix(static_cast<std::size_t>(n));
    }
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

} // namespace

std::string DisplayLoop::snapshotJSONPath(const std::string& pngPath) {
    constexpr std::string_view png = ".png";
    if (pngPath.ends_with(png)) return pngPath.substr(0, pngPath.size() - png.size()) + ".json";
    return pngPath + ".json";
}

DisplayLoop::DisplayLoop(std::unique_ptr<FrameRenderer> renderer, std::unique_ptr<DisplayTransport> transport,
                         const Clock& clock, LogSink log)
    : renderer_(std::move(renderer)), transport_(std::move(transport)), clock_(clock), log_(std::move(log)) {}

DisplayLoop::~DisplayLoop() {
    {
        std::lock_guard guard(lock_);
        running_ = false;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DisplayLoop::open() {
    {
        std::lock_guard guard(lock_);
        if (closing_) return;
        if (!wantOpen_) reopen_ = true;
        wantOpen_ = true;
        startLocked();
    }
    changed_.notify_all();
}

void DisplayLoop::start() {
    {
        std::lock_guard guard(lock_);
        if (closing_) return;
        startLocked();
    }
    changed_.notify_all();
}

void DisplayLoop::startLocked() {
    // Started once and never again: after showBlackAndClose the display stays dark.
    if (thread_.joinable()) return;
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void DisplayLoop::setWantOpen(bool want) {
    {
        std::lock_guard guard(lock_);
        // Wanted again means the Push came back: a display left open from before is the old
        // device's and is opened afresh, without waiting out the retry interval.
        if (want && !wantOpen_ && !closing_) reopen_ = true;
        wantOpen_ = want;
    }
    changed_.notify_all();
}

void DisplayLoop::setModel(ScreenModel model) {
    // The bridge builds the page on every tick; most are equal to the one before.
    if (model == handed_) return;
    handed_ = model;
    {
        std::lock_guard guard(lock_);
        if (closing_) return;
        std::swap(model_, model);
        ++generation_;
    }
    changed_.notify_all();
    // The page the thread left behind is freed here, outside the lock.
}

void DisplayLoop::setSnapshotPath(std::optional<std::string> path) {
    {
        std::lock_guard guard(lock_);
        snapshotPath_ = std::move(path);
        wake_ = true;
    }
    changed_.notify_all();
}

std::optional<TimePoint> DisplayLoop::nextPass(TimePoint now) {
    std::lock_guard guard(lock_);
    return nextPassLocked(now);
}

std::optional<TimePoint> DisplayLoop::nextPassLocked(TimePoint now) const {
    // A clock set back makes everything due: what the last pass scheduled may lie hours ahead.
    if (wake_ || blackPending_ || (reopen_ && wantOpen_) || now < lastPass_) return now;
    std::optional<TimePoint> next = scheduled_;
    if (wantOpen_ && transport_->isOpen() && generation_ != sentGeneration_)
        earliest(next, dueAt(lastSend_, passInterval, now));
    if (next && *next < now) next = now;
    return next;
}

void DisplayLoop::pass(TimePoint now) {
    lastPass_ = now;
    if (!windowStart_ || now < *windowStart_) {
        windowStart_ = now;
        windowFrames_ = 0;
    } else if (now - *windowStart_ >= fpsWindow) {
        fps_ = windowFrames_ / std::chrono::duration<double>(now - *windowStart_).count();
        windowStart_ = now;
        windowFrames_ = 0;
    }

    std::optional<std::string> snapshotPath;
    bool black = false;
    bool reopen = false;
    bool wanted = false;
    {
        std::lock_guard guard(lock_);
        if (generation_ != currentGeneration_) {
            std::swap(current_, model_);
            currentGeneration_ = generation_;
        }
        snapshotPath = snapshotPath_;
        black = std::exchange(blackPending_, false);
        reopen = std::exchange(reopen_, false);
        wake_ = false;
        wanted = wantOpen_;
    }

    bool opened = false;
    if (wanted && (reopen || (!transport_->isOpen() && isDue(lastOpenAttempt_, openRetryInterval, now)))) {
        lastOpenAttempt_ = now;
        if (transport_->open()) {
            opened = true;
            log(Log::Level::info, "display opened");
        } else if (Log::verbose) {
            log(Log::Level::debug, "display open failed: " + transport_->lastError().value_or("?"));
        }
    }

    // A closed display is never written: a failed send closed it, and only the open step
    // above brings it back, with a frame at once.
    if (wanted && transport_->isOpen()) {
        const bool changed = currentGeneration_ != sentGeneration_;
        const bool send = opened || black || (changed && isDue(lastSend_, passInterval, now)) ||
                          isDue(lastSend_, keepAliveInterval, now);
        if (send) {
            const Bytes& frame = renderer_->render(current_);
            lastSend_ = now;
            if (transport_->send(frame)) {
                sentGeneration_ = currentGeneration_;
                ++windowFrames_;
            } else {
                log(Log::Level::warn, "display send failed: " + transport_->lastError().value_or("?"));
            }
        }
    }

    if (snapshotPath && isDue(lastSnapshot_, snapshotInterval, now)) {
        renderer_->render(current_);
        // A failed write is simply tried again next time.
        renderer_->savePNG(*snapshotPath);
        replaceFile(snapshotJSONPath(*snapshotPath), toJSONText(current_));
        lastSnapshot_ = now;
    }

    if (black) {
        // Drawn even when nothing is sent: the snapshot shows it too.
        renderer_->render(current_);
        {
            std::lock_guard guard(lock_);
            blackShown_ = true;
        }
        changed_.notify_all();
    }
    scheduled_ = scheduleAfterPass(now);
}

std::optional<TimePoint> DisplayLoop::scheduleAfterPass(TimePoint now) const {
    std::optional<TimePoint> next;
    const bool wanted = wantOpen_;
    if (wanted && transport_->isOpen()) earliest(next, dueAt(lastSend_, keepAliveInterval, now));
    if (wanted && !transport_->isOpen()) earliest(next, dueAt(lastOpenAttempt_, openRetryInterval, now));
    bool snapshots = false;
    {
        std::lock_guard guard(lock_);
        snapshots = snapshotPath_.has_value();
    }
    if (snapshots) earliest(next, dueAt(lastSnapshot_, snapshotInterval, now));
    // A window with frames in it is closed on time, so that the rate falls to 0 once frames stop.
    if (windowFrames_ > 0 || fps_ != 0) earliest(next, *windowStart_ + fpsWindow);
    return next;
}

void DisplayLoop::run() {
    pthread_setname_np(pthread_self(), "push-display");
    std::unique_lock guard(lock_);
    while (running_) {
        const TimePoint now = clock_.now();
        const std::optional<TimePoint> next = nextPassLocked(now);
        if (!next) {
            changed_.wait(guard);
            continue;
        }
        if (*next > now) {
            changed_.wait_for(guard, *next - now);
            continue;
        }
        guard.unlock();
        try {
            pass(now);
        } catch (const std::exception& e) {
            log(Log::Level::warn, fmt::format("display pass failed: {}", e.what()));
            lastSend_ = now; // no change is retried sooner than a pass from now
            scheduled_ = now + passInterval;
        } catch (...) {
            log(Log::Level::warn, "display pass failed");
            lastSend_ = now;
            scheduled_ = now + passInterval;
        }
        guard.lock();
    }
    finished_ = true;
    const bool close = closeOnExit_;
    guard.unlock();
    changed_.notify_all();
    if (close) transport_->close();
}

void DisplayLoop::showBlackAndClose() {
    std::unique_lock guard(lock_);
    if (closing_) return;
    closing_ = true;
    model_ = ScreenModel();
    ++generation_;
    const bool threadLoops = thread_.joinable() && !finished_;
    if (threadLoops) {
        blackPending_ = true;
        changed_.notify_all();
        changed_.wait_for(guard, blackWaitLimit, [this] { return blackShown_ || finished_; });
    }
    running_ = false;
    wantOpen_ = false;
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
