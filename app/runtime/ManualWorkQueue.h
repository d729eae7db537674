#pragma once
// A work queue on virtual time for tests: nothing runs until the test says so, there are no
// threads and no sleeps, and the clock reads exactly the time each piece of work was due.

#include "app/runtime/ManualClock.h"
#include "app/runtime/WorkQueue.h"

#include <cstddef>
#include <memory>

namespace korvel {

class ManualWorkQueue final : public WorkQueue {
public:
    explicit ManualWorkQueue(TimePoint start = ManualClock::defaultStart);
    ~ManualWorkQueue() override;
    ManualWorkQueue(const ManualWorkQueue&) = delete;
    ManualWorkQueue& operator=(const ManualWorkQueue&) = delete;

    /// Moves the clock on by `step` (nothing when negative), running every piece of work that
    /// falls due on the way, including work scheduled meanwhile, in time order and, for equal
    /// times, in the order it was scheduled. During each, the clock reads its due time.
    void advance(Duration step);
    /// Runs everything due now, including work it posts for now, without moving the clock.
    void runPending();
    /// Pieces of work waiting: posted, delayed or repeating, not yet run and not cancelled.
    std::size_t pendingCount() const;

    void post(Task task) override;
    [[nodiscard]] TimerHandle postAfter(Duration delay, Task task) override;
    [[nodiscard]] TimerHandle repeating(Duration firstDelay, Duration period, Task task) override;
    /// Outside any work: runs what is due now first, as a serial queue would, then `task`.
    /// Inside work: runs `task` at once.
    void runSync(Task task) override;
    const ManualClock& clock() const override;

private:
    struct Core;
    void runUntil(TimePoint target);
    std::shared_ptr<Core> core_; // shared weakly with the handles, which may outlive the queue
};

} // namespace korvel
