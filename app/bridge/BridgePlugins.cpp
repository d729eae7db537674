// Following Logic's plug-in assignment on the device page.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: comes with the plug-in navigation.
void Bridge::reconcileAssignment(bool) {}

} // namespace korvel
