// The mix page built each tick, what every page shares, and the track colours they share with
// the LEDs.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: the page builders come with the pages.
ScreenModel Bridge::buildScreen() {
    return {};
}
void Bridge::buildMix(ScreenModel&) {}
void Bridge::buildScale(ScreenModel&) {}
void Bridge::buildSetup(ScreenModel&) {}
void Bridge::buildOverview(ScreenModel&) {}
std::vector<ScreenModel::Label> Bridge::trackLabels() {
    return {};
}
std::optional<RGB> Bridge::resolvedTrackColor(int) {
    return std::nullopt;
}
RGB Bridge::labelTint(RGB rgb) {
    return rgb;
}
std::string Bridge::padSummary() const {
    return {};
}
Bridge::PressureOptions Bridge::pressureOptions() const {
    return {};
}
// Until then strips show white.
std::optional<RGB> Bridge::trackColorIfKnown(int) {
    return std::nullopt;
}

} // namespace korvel
