#pragma once
// Hands input that arrives on a platform thread to the work queue, with a bound: a sender that
// floods korvel faster than the queue can work makes it drop batches (counted, and reported at
// most once a second) instead of growing the queue without limit.

#include "app/runtime/WorkQueue.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace korvel {

class InputHandoff {
public:
    /// Batches waiting on the queue beyond which new ones are dropped.
    static constexpr std::size_t defaultLimit = 4096;

    /// `what` names the input in the warning, e.g. "Push 3 User Port".
    InputHandoff(WorkQueue& queue, std::string what, std::size_t limit = defaultLimit);

    /// From any thread: runs `task` on the queue, unless `limit` batches are already waiting.
    void post(WorkQueue::Task task) const;

    /// Batches dropped so far.
    std::uint64_t dropped() const { return state_->dropped.load(); }

private:
    struct State {
        std::atomic<std::size_t> waiting{0};
        std::atomic<std::uint64_t> dropped{0};
        std::atomic<std::uint64_t> reported{0};
        std::atomic<TimePoint::rep> lastReport{distantPast.time_since_epoch().count()};
    };
    WorkQueue& queue_;
    std::string what_;
    std::size_t limit_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace korvel
