// The device page: the selected track's inserts or the open plug-in's parameters.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: comes with the plug-in navigation.
void Bridge::buildDevice(ScreenModel&) {}

} // namespace korvel
