#pragma once
// The clock of the running program: the system's wall clock.

#include "core/time/Clock.h"

namespace korvel {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

} // namespace korvel
