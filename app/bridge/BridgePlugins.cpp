// Following Logic's plug-in assignment on the device page.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: both come with the plug-in navigation.
void Bridge::reconcileAssignment(bool) {}
void Bridge::readInsertNames() {}
void Bridge::reconcileDevice(bool) {}
// No plug-in page is known until the navigation follows Logic's assignment.
PluginView Bridge::pluginView() const {
    return {};
}

} // namespace korvel
