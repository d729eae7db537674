// The track, master, tempo and jog encoders.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: comes with the encoder and fader handling.
void Bridge::handleEncoder(PushEncoder, int) {}
void Bridge::clearTrackColor(int) {}

} // namespace korvel
