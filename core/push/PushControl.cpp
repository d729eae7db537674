#include "core/push/PushControl.h"

namespace korvel {

std::optional<PushButton> pushButtonFromRaw(std::uint8_t cc) {
    for (PushButton b : allPushButtons)
        if (rawValue(b) == cc) return b;
    return std::nullopt;
}

std::string_view name(PushButton b) {
    // A switch without a default, so that a button added to the enum and forgotten here is a
    // compiler warning (an error in CI).
    switch (b) {
    case PushButton::tapTempo: return "tapTempo";
    case PushButton::metronome: return "metronome";
    case PushButton::tempoPress: return "tempoPress";
    case PushButton::master: return "master";
    case PushButton::stopClip: return "stopClip";
    case PushButton::setup: return "setup";
    case PushButton::layout: return "layout";
    case PushButton::add: return "add";
    case PushButton::swap: return "swap";
    case PushButton::sessionScreen: return "sessionScreen";
    case PushButton::convert: return "convert";
    case PushButton::left: return "left";
    case PushButton::right: return "right";
    case PushButton::up: return "up";
    case PushButton::down: return "down";
    case PushButton::select: return "select";
    case PushButton::shift: return "shift";
    case PushButton::note: return "note";
    case PushButton::session: return "session";
    case PushButton::octaveDown: return "octaveDown";
    case PushButton::octaveUp: return "octaveUp";
    case PushButton::repeatButton: return "repeatButton";
    case PushButton::accent: return "accent";
    case PushButton::scale: return "scale";
    case PushButton::user: return "user";
    case PushButton::mute: return "mute";
    case PushButton::solo: return "solo";
    case PushButton::pageLeft: return "pageLeft";
    case PushButton::pageRight: return "pageRight";
    case PushButton::capture: return "capture";
    case PushButton::sets: return "sets";
    case PushButton::learn: return "learn";
    case PushButton::save: return "save";
    case PushButton::lock: return "lock";
    case PushButton::play: return "play";
    case PushButton::record: return "record";
    case PushButton::duplicate: return "duplicate";
    case PushButton::automate: return "automate";
    case PushButton::fixedLength: return "fixedLength";
    case PushButton::dpadCenter: return "dpadCenter";
    case PushButton::new_: return "new";
    case PushButton::jogNudgeLeft: return "jogNudgeLeft";
    case PushButton::jogPress: return "jogPress";
    case PushButton::jogNudgeRight: return "jogNudgeRight";
    case PushButton::device: return "device";
    case PushButton::masterEncoderPress: return "masterEncoderPress";
    case PushButton::mix: return "mix";
    case PushButton::clip: return "clip";
    case PushButton::quantize: return "quantize";
    case PushButton::doubleLoop: return "doubleLoop";
    case PushButton::delete_: return "delete";
    case PushButton::undo: return "undo";
    }
    return "?"; // only for a value cast from outside the enum
}

std::optional<PushEncoder> pushEncoderFromRaw(std::uint8_t cc) {
    for (PushEncoder e : allPushEncoders)
        if (rawValue(e) == cc) return e;
    return std::nullopt;
}

std::uint8_t touchNote(PushEncoder e) {
    switch (e) {
    case PushEncoder::track1: return 0;
    case PushEncoder::track2: return 1;
    case PushEncoder::track3: return 2;
    case PushEncoder::track4: return 3;
    case PushEncoder::track5: return 4;
    case PushEncoder::track6: return 5;
    case PushEncoder::track7: return 6;
    case PushEncoder::track8: return 7;
    case PushEncoder::master: return 8;
    case PushEncoder::tempo: return 10; // note 9 belongs to no encoder
    case PushEncoder::jog: return 11;
    }
    return 0xFF; // only for a value cast from outside the enum; matches no touch note
}

std::optional<int> trackIndex(PushEncoder e) {
    if (rawValue(e) < rawValue(PushEncoder::track1) || rawValue(e) > rawValue(PushEncoder::track8))
        return std::nullopt;
    return rawValue(e) - rawValue(PushEncoder::track1);
}

std::optional<PushEncoder> pushEncoderFromTouchNote(std::uint8_t note) {
    for (PushEncoder e : allPushEncoders)
        if (touchNote(e) == note) return e;
    return std::nullopt;
}

std::string_view name(PushEncoder e) {
    switch (e) {
    case PushEncoder::track1: return "track1";
    case PushEncoder::track2: return "track2";
    case PushEncoder::track3: return "track3";
    case PushEncoder::track4: return "track4";
    case PushEncoder::track5: return "track5";
    case PushEncoder::track6: return "track6";
    case PushEncoder::track7: return "track7";
    case PushEncoder::track8: return "track8";
    case PushEncoder::master: return "master";
    case PushEncoder::tempo: return "tempo";
    case PushEncoder::jog: return "jog";
    }
    return "?";
}

} // namespace korvel
