// The Push's audio interface: its replies and the stored settings restored at connection.
#include "app/bridge/Bridge.h"

namespace korvel {

// Not yet: these four come with the audio-interface page.
void Bridge::handlePushSysex(const Bytes&) {}
void Bridge::applyStoredAudioSettings() {}
void Bridge::toggleInputLink() {}
void Bridge::audioEncoder(int, int) {}
void Bridge::pollAudioPage() {}
void Bridge::buildAudioSetup(ScreenModel&) {}
// The stored choice until the audio page keeps its own.
bool Bridge::audioLinked() const {
    return storedAudio_.linkInputs;
}

} // namespace korvel
