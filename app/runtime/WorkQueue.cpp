#include "app/runtime/WorkQueue.h"

#include "app/log/Log.h"

#include <exception>
#include <fmt/format.h>

namespace korvel {

void TimerHandle::cancel() {
    if (state_ && !state_->cancelled.exchange(true)) state_->release();
}

void TimerHandle::replace(TimerHandle next) {
    cancel();
    state_ = std::move(next.state_);
}

Duration WorkQueue::effectivePeriod(Duration period, std::string_view queueName) {
    if (period >= minimumPeriod) return period;
    using Milliseconds = std::chrono::duration<double, std::milli>;
    Log::warn(fmt::format("{}: repeating period of {:g} ms raised to {:g} ms", queueName,
                          Milliseconds(period).count(), Milliseconds(minimumPeriod).count()));
    return minimumPeriod;
}

void WorkQueue::runGuarded(const Task& task, std::string_view queueName) {
    try {
        task();
    } catch (const std::exception& error) {
        Log::warn(fmt::format("{}: work failed: {}", queueName, error.what()));
    } catch (...) {
        Log::warn(fmt::format("{}: work failed", queueName));
    }
}

} // namespace korvel
