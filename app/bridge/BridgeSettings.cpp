// The user's settings: loaded at start, saved one second after the last change.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: comes with the settings persistence.
void Bridge::loadSettings() {}
void Bridge::scheduleSave() {}
std::string Bridge::settingsSignature() const {
    return {};
}
Settings Bridge::currentSettings() const {
    return {};
}
void Bridge::saveNow() {}

} // namespace korvel
