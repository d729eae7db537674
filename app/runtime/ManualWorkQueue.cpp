#include "app/runtime/ManualWorkQueue.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace korvel {

namespace {

constexpr std::string_view queueName = "manual work queue";

// Work is ordered by due time, then by the order it was scheduled.
using Key = std::pair<TimePoint, std::uint64_t>;

} // namespace

struct ManualWorkQueue::Core {
    struct Entry {
        std::shared_ptr<const Task> task;
        std::optional<Duration> period;            // present for repeating work
        std::shared_ptr<TimerHandle::State> state; // null for plain posts
    };

    // The handle's side: it finds its work by key, which moves on with every repeat.
    struct State final : TimerHandle::State {
        std::weak_ptr<Core> core;
        Key key;
        void release() override {
            if (auto c = core.lock()) c->entries.erase(key);
        }
    };

    explicit Core(TimePoint start) : clock(start) {}

    Key schedule(TimePoint due, Entry entry) {
        const Key key{due, nextSequence++};
        entries.emplace(key, std::move(entry));
        return key;
    }

    ManualClock clock;
    std::map<Key, Entry> entries;
    std::uint64_t nextSequence = 0;
    int runningDepth = 0; // > 0 while work runs
};

ManualWorkQueue::ManualWorkQueue(TimePoint start) : core_(std::make_shared<Core>(start)) {}

ManualWorkQueue::~ManualWorkQueue() = default;

void ManualWorkQueue::advance(Duration step) {
    runUntil(core_->clock.now() + std::max(step, Duration::zero()));
}

void ManualWorkQueue::runPending() {
    runUntil(core_->clock.now());
}

void ManualWorkQueue::runUntil(TimePoint target) {
    Core& core = *core_;
    while (!core.entries.empty() && core.entries.begin()->first.first <= target) {
        auto node = core.entries.extract(core.entries.begin());
        const TimePoint due = node.key().first;
        Core::Entry& entry = node.mapped();
        // Work posted for a time already past runs now: the clock never goes back.
        if (due > core.clock.now()) core.clock.set(due);

        ++core.runningDepth;
        runGuarded(*entry.task, queueName);
        --core.runningDepth;

        // Repeats follow the due time, not the clock, so the phase never drifts.
        if (entry.period && !entry.state->cancelled) {
            auto* state = static_cast<Core::State*>(entry.state.get());
            state->key = core.schedule(due + *entry.period, std::move(entry));
        }
    }
    if (target > core.clock.now()) core.clock.set(target);
}

std::size_t ManualWorkQueue::pendingCount() const {
    return core_->entries.size();
}

void ManualWorkQueue::post(Task task) {
    core_->schedule(core_->clock.now(),
                    {std::make_shared<const Task>(std::move(task)), std::nullopt, nullptr});
}

TimerHandle ManualWorkQueue::postAfter(Duration delay, Task task) {
    auto state = std::make_shared<Core::State>();
    state->core = core_;
    state->key = core_->schedule(core_->clock.now() + std::max(delay, Duration::zero()),
                                 {std::make_shared<const Task>(std::move(task)), std::nullopt, state});
    return TimerHandle(state);
}

TimerHandle ManualWorkQueue::repeating(Duration firstDelay, Duration period, Task task) {
    auto state = std::make_shared<Core::State>();
    state->core = core_;
    state->key = core_->schedule(
        core_->clock.now() + std::max(firstDelay, Duration::zero()),
        {std::make_shared<const Task>(std::move(task)), effectivePeriod(period, queueName), state});
    return TimerHandle(state);
}

void ManualWorkQueue::runSync(Task task) {
    if (core_->runningDepth == 0) runPending();
    ++core_->runningDepth;
    runGuarded(task, queueName);
    --core_->runningDepth;
}

const ManualClock& ManualWorkQueue::clock() const {
    return core_->clock;
}

} // namespace korvel
