#include "app/runtime/InputHandoff.h"

#include "app/log/Log.h"

#include <fmt/format.h>

namespace korvel {

InputHandoff::InputHandoff(WorkQueue& queue, std::string what, std::size_t limit)
    : queue_(queue), what_(std::move(what)), limit_(limit) {}

void InputHandoff::post(WorkQueue::Task task) const {
    State& state = *state_;
    if (state.waiting.fetch_add(1) >= limit_) {
        state.waiting.fetch_sub(1);
        const std::uint64_t dropped = state.dropped.fetch_add(1) + 1;
        const TimePoint now = queue_.clock().now();
        auto last = state.lastReport.load();
        if (now - TimePoint(TimePoint::duration(last)) >= std::chrono::seconds(1) &&
            state.lastReport.compare_exchange_strong(last, now.time_since_epoch().count())) {
            const std::uint64_t since = dropped - state.reported.exchange(dropped);
            Log::warn(
                fmt::format("MIDI: input from {} arrives faster than it can be handled; {} batch{} dropped",
                            what_, since, since == 1 ? "" : "es"));
        }
        return;
    }
    queue_.post([state = state_, task = std::move(task)] {
        state->waiting.fetch_sub(1);
        task();
    });
}

} // namespace korvel
