// The track, master, tempo and jog encoders: faders with touch and release, V-Pots, tempo,
// jog, track colours and the setup page's settings.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

namespace korvel {

namespace {

constexpr Duration encoderHint = std::chrono::milliseconds(1500);
// A clock tick younger than this means Logic's clock is running and sets the tempo.
constexpr Duration clockRecent = std::chrono::seconds(1);
// Fader units per encoder step: a delta of 3 moves a fader by 480, or by 72 with Shift.
constexpr int faderStep = 160, fineFaderStep = 24; // fine while Shift is held
constexpr std::uint8_t tempoCommand = rawValue(Command::tempoEncoder);

} // namespace

void Bridge::handleEncoder(PushEncoder encoder, int delta) {
    switch (encoder) {
    case PushEncoder::master: moveFader(MCUModel::masterFader, delta); return;
    case PushEncoder::tempo:
        // Sent whether or not a clock is running, so the knob can always drive an assignment in
        // Logic.
        logic.sendCommandRelative(tempoCommand, delta);
        // With a live clock the tempo is only shown, since it follows Logic. Without one, the knob
        // moves the Push's own tempo, and the repeat timer must be rebuilt because its period
        // derives from that tempo.
        if (now() - tempoTracker_.lastClockTick() < clockRecent) {
            hint(fmt::format("Tempo {} BPM", std::lround(tempoTracker_.bpm())), encoderHint);
        } else {
            tempoTracker_.nudge(delta);
            updateRepeatTimer();
            hint(fmt::format("Tempo knob → Logic (Commands CC {}) · Push tempo {} BPM", tempoCommand,
                             std::lround(tempoTracker_.bpm())),
                 encoderHint);
        }
        return;
    case PushEncoder::jog: logic.sendMCU(MCUModel::jog(delta)); return;
    default: break;
    }
    const auto track = trackIndex(encoder);
    // Encoders that belong to no strip end here.
    if (!track) return;
    const int i = *track;
    // The first match wins: an open scale or setup page takes the turn before colouring, and
    // colouring before mixing. The overview matches none of these, so its encoders go on mixing.
    if (overlay == Overlay::scale) {
        editPads([&] { return scalePage_.encoder(i, delta); });
    } else if (overlay == Overlay::setup) {
        setupEncoder(i, delta);
    } else if (overlay == Overlay::none && selectHeld && screenMode == ScreenMode::mix) {
        trackColorEncoder(i, delta);
    } else {
        mixer_.noteStripTurn(i, now());
        // Only the volume page moves faders. The other mix pages and the device page send V-Pot
        // turns, with the step limit of the current host.
        if (screenMode == ScreenMode::mix && mixPage == MixPage::volume)
            moveFader(i, delta);
        else
            logic.sendMCU(MCUModel::vpotTurn(i, delta, mackieHost().vpotStepMax));
    }
}

// Sends the fader messages at once and the release later. The master fader comes through here too,
// with its own index as s.
void Bridge::moveFader(int s, int delta) {
    const MixerMirror::FaderMove move =
        mixer_.moveFader(s, delta * (shift ? fineFaderStep : faderStep), logic.mcu(), now());
    logic.sendMCU(move.messages);
    const std::weak_ptr<Bridge> weak = weak_from_this();
    // Each turn replaces the strip's pending release, so a run of turns ends in one release after
    // the last. The weak pointer keeps a waiting timer from prolonging the bridge's life.
    faderRelease_[s].replace(queue.postAfter(move.releaseAfter, [weak, s] {
        auto b = weak.lock();
        if (!b) return;
        b->logic.sendMCU(b->mixer_.releaseFader(s));
        b->faderRelease_.erase(s);
    }));
}

void Bridge::trackColorEncoder(int i, int delta) {
    const auto changed = strips_.turnColor(i, mixer_.trackNames()[static_cast<std::size_t>(i)], delta);
    // No text means the turn changed nothing, so there is nothing to save or show.
    if (!changed) return;
    scheduleSave();
    hint(*changed, encoderHint);
}

void Bridge::clearTrackColor(int i) {
    const auto cleared = strips_.clearColor(i, mixer_.trackNames()[static_cast<std::size_t>(i)]);
    if (!cleared) return;
    scheduleSave();
    hint(*cleared, encoderHint);
}

void Bridge::setupEncoder(int i, int delta) {
    // Snapshot of settings, compared before and after the turn, so that a turn stopped at the end
    // of a range does not cause a save.
    const auto persisted = [this] {
        return std::tuple(setup_.ledBrightness(), setup_.displayBrightness(), audio_.choices(),
                          notePads_.aftertouchMode(), notePads_.touchStripModWheel());
    };
    const auto before = persisted();
    // The setup page has first claim on the turn. Only when it gives no reply does the encoder's
    // number choose a setting below.
    if (const auto reply = setup_.turn(i, delta, shift, now())) {
        applySetupReply(*reply);
        if (persisted() != before) settingsKeeper_.markChanged();
        return;
    }
    switch (i) {
    case 2:
        // Moves one mode per event, however large the delta, then tells the Push, which has to
        // switch as well.
        notePads_.stepAftertouchMode(delta > 0 ? 1 : -1);
        push.send(notePads_.aftertouchSysex());
        break;
    case 3:
        // The direction is the value: a positive turn switches it on, any other off.
        notePads_.setTouchStripModWheel(delta > 0);
        push.send(notePads_.touchStripSysex());
        break;
    case 4:
        tempoTracker_.nudge(delta);
        updateRepeatTimer();
        break;
    case 7: {
        // Automatic, tracks as rows, tracks as columns: one entry per turn, stopping at the ends.
        const std::array<std::optional<bool>, 3> choices{std::nullopt, true, false};
        // The search always succeeds, as the array holds every state of an optional bool. From
        // automatic, at 0, one turn up gives 1, tracks as rows; the next gives 2, tracks as
        // columns; further turns are clamped there.
        const auto at = static_cast<int>(
            std::find(choices.begin(), choices.end(), sessionGrid_.orientationOverride()) - choices.begin());
        sessionGrid_.setOrientationOverride(
            choices[static_cast<std::size_t>(std::clamp(at + (delta > 0 ? 1 : -1), 0, 2))],
            logic.launchpad());
        break;
    }
    default: break;
    }
    if (persisted() != before) settingsKeeper_.markChanged();
}

} // namespace korvel
