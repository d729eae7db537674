#pragma once
// A clock for tests: it stands still until it is moved.

#include "core/time/Clock.h"

#include <atomic>

namespace korvel {

class ManualClock final : public Clock {
public:
    /// 2025-01-01 00:00:00 UTC: a fixed, ordinary date, so that runs repeat exactly.
    static constexpr TimePoint defaultStart = TimePoint{std::chrono::seconds(1735689600)};

    explicit ManualClock(TimePoint start = defaultStart) : ticks_(start.time_since_epoch().count()) {}

    TimePoint now() const override { return TimePoint{Duration{ticks_.load()}}; }

    /// Moves the clock to `time`, forwards or backwards.
    void set(TimePoint time) { ticks_.store(time.time_since_epoch().count()); }
    /// Moves the clock on by `step` (back when negative).
    void advance(Duration step) { ticks_.fetch_add(step.count()); }

private:
    // Atomic so that a test may read the time from a thread it started.
    std::atomic<Duration::rep> ticks_;
};

} // namespace korvel
