/*
 * Keeps at most one display notification and one header hint; no timer runs here, so their times
 * count only when `expire` is called.
 */
#include "app/bridge/Notices.h"

#include "app/log/Log.h"

namespace korvel {

void Notices::notify(const std::string& text, TimePoint until) {
    notification_ = TimedText{text, until};
    Log::debug("display message: " + text);
}

void Notices::hint(const std::string& text, TimePoint until) {
    headerHint_ = TimedText{text, until};
    Log::debug("header hint: " + text);
}

void Notices::expire(TimePoint now) {
    // A notice still stands when `now` equals its `until`.
    if (notification_ && notification_->until < now) notification_.reset();
    if (headerHint_ && headerHint_->until < now) headerHint_.reset();
}

} // namespace korvel
