#pragma once
// The serial work queue on which all controller work runs, with its delayed and repeating work.
// Code that schedules work takes a WorkQueue&: the program gives it an AsioWorkQueue, tests a
// ManualWorkQueue on virtual time.

#include "core/time/Clock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace korvel {

/// Delayed or repeating work that can be called off. Copies refer to the same work.
/// Dropping a handle does NOT cancel the work: to replace delayed work, cancel the old
/// handle and keep the new one (`replace` does both).
class TimerHandle {
public:
    /// What a queue shares with the handles of one piece of work.
    struct State {
        virtual ~State() = default;
        /// Called once, by the first cancel(), on the cancelling thread: drop the pending work.
        virtual void release() = 0;
        std::atomic<bool> cancelled{false};
    };

    /// A handle of no work; cancel() does nothing.
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    /// The work will not start after this returns; work already running on another thread
    /// finishes. Idempotent, harmless after the work has run, safe from any thread and from
    /// inside the work itself, and safe after the queue is gone.
    void cancel();
    /// Cancels the current work and takes over `next`.
    void replace(TimerHandle next);
    /// Whether this handle refers to work (cancelled or not).
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::shared_ptr<State> state_;
};

class WorkQueue {
public:
    using Task = std::function<void()>;

    /// The shortest period of repeating work; shorter (zero or negative) periods are raised
    /// to it so that a mistaken period can never make the queue spin.
    static constexpr Duration minimumPeriod = std::chrono::milliseconds(1);

    virtual ~WorkQueue() = default;

    /// Runs `task` on the queue after everything posted before it. From any thread.
    virtual void post(Task task) = 0;
    /// Runs `task` on the queue once `delay` has passed (a negative delay counts as zero).
    [[nodiscard]] virtual TimerHandle postAfter(Duration delay, Task task) = 0;
    /// Runs `task` on the queue after `firstDelay` (at once when zero), then every `period`
    /// until cancelled. Firings the queue was too busy to make are skipped, not bunched.
    [[nodiscard]] virtual TimerHandle repeating(Duration firstDelay, Duration period, Task task) = 0;
    /// Runs `task` on the queue after the work already posted and returns when it has finished.
    /// Called on the queue itself it runs `task` at once. The task must never wait for the
    /// calling thread.
    virtual void runSync(Task task) = 0;
    /// The clock that times this queue's work.
    virtual const Clock& clock() const = 0;

protected:
    /// A period raised to `minimumPeriod` when shorter, with a warning naming the queue.
    static Duration effectivePeriod(Duration period, std::string_view queueName);
    /// Runs one task. An exception escaping it is logged and swallowed: one failing callback
    /// must not stop every other piece of controller work.
    static void runGuarded(const Task& task, std::string_view queueName);
};

} // namespace korvel
