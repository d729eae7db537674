// Push buttons and the two rows of screen buttons.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: every button comes with the button handling.
void Bridge::handleButton(PushButton, bool) {}
void Bridge::handleScreenTop(int, bool) {}
void Bridge::handleScreenBottom(int, bool) {}

} // namespace korvel
