#pragma once
// The one source of "now". The bridge, the models and the device links ask a Clock instead of
// the system so that tests can run them on virtual time.

#include <chrono>

namespace korvel {

/// Wall-clock time with sub-second resolution, as the models already use it.
using TimePoint = std::chrono::system_clock::time_point;
using Duration = TimePoint::duration;

/// A time earlier than any real time. It lies a century before 1970 rather than at the
/// type's limit so that `now - distantPast` and `distantPast + a few seconds` never overflow.
inline constexpr TimePoint distantPast = TimePoint{} - std::chrono::hours(24 * 365 * 100);

static_assert(distantPast < TimePoint{}, "earlier than the epoch, hence than any real reading");
static_assert((TimePoint{} + std::chrono::hours(24 * 365 * 130)) - distantPast > Duration::zero(),
              "the distance from it to any time this century is representable");

class Clock {
public:
    virtual ~Clock() = default;
    /// The current time. Safe to call from any thread.
    virtual TimePoint now() const = 0;
};

} // namespace korvel
