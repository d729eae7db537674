#pragma once
// The notices: owns the display notification and the header hint, each shown until its time;
// touches nothing but the log.

#include "core/time/Clock.h"

#include <optional>
#include <string>

namespace korvel {

class Notices {
public:
    struct TimedText {
        std::string text;
        TimePoint until;
    };

    /// Shows `text` as the display notification until `until`, replacing any earlier one.
    void notify(const std::string& text, TimePoint until);
    /// The same for the header hint.
    void hint(const std::string& text, TimePoint until);
    /// Takes away each notice whose time has passed.
    void expire(TimePoint now);
    /// Takes the notification, or the hint, away at once.
    void clearNotification() { notification_.reset(); }
    void clearHint() { headerHint_.reset(); }

    const std::optional<TimedText>& notification() const { return notification_; }
    const std::optional<TimedText>& headerHint() const { return headerHint_; }

private:
    std::optional<TimedText> notification_;
    std::optional<TimedText> headerHint_;
};

} // namespace korvel
