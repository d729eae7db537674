// The track, master, tempo and jog encoders: faders with touch and release, V-Pots, tempo,
// jog, track colours and the setup page's settings.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"
#include "core/color/TrackPalette.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace korvel {

namespace {

constexpr Duration faderTouchRelease = std::chrono::milliseconds(350);
constexpr Duration encoderHint = std::chrono::milliseconds(1500);
constexpr Duration clockRecent = std::chrono::seconds(1);
constexpr int masterStrip = 8;
constexpr int faderStep = 160, fineFaderStep = 24; // fine while Shift is held
constexpr int faderMax = 16383;
constexpr std::uint8_t tempoCommand = 20;
constexpr double tempoMin = 20, tempoMax = 300;
constexpr std::uint8_t firstTouchNote = 104; // fader touch of strip s is note 104 + s
constexpr int detentsPerColour = 3;

} // namespace

void Bridge::handleEncoder(PushEncoder encoder, int delta) {
    switch (encoder) {
    case PushEncoder::master: moveFader(masterStrip, delta); return;
    case PushEncoder::tempo:
        logic.sendCommandRelative(tempoCommand, delta);
        if (now() - lastClockTick < clockRecent) {
            hint(fmt::format("Tempo {} BPM", std::lround(tempo)), encoderHint);
        } else {
            tempo = std::clamp(tempo + delta, tempoMin, tempoMax);
            externalClock = false;
            updateRepeatTimer();
            hint(fmt::format("Tempo knob → Logic (Commands CC {}) · Push tempo {} BPM", tempoCommand,
                             std::lround(tempo)),
                 encoderHint);
        }
        return;
    case PushEncoder::jog: logic.sendMCU(MCUModel::jog(delta)); return;
    default: break;
    }
    const auto track = trackIndex(encoder);
    if (!track) return;
    const int i = *track;
    if (overlay == Overlay::scale) {
        scaleEncoder(i, delta);
    } else if (overlay == Overlay::setup) {
        setupEncoder(i, delta);
    } else if (overlay == Overlay::none && selectHeld && screenMode == ScreenMode::mix) {
        trackColorEncoder(i, delta);
    } else {
        noteStripTurn(i);
        if (screenMode == ScreenMode::mix && mixPage == MixPage::volume)
            moveFader(i, delta);
        else
            logic.sendMCU(MCUModel::vpotTurn(i, delta));
    }
}

void Bridge::moveFader(int s, int delta) {
    const auto shadow = faderShadow.find(s);
    const int start = shadow != faderShadow.end() ? shadow->second : logic.mcu().faders()[static_cast<std::size_t>(s)];
    const auto value = static_cast<std::uint16_t>(std::clamp(start + delta * (shift ? fineFaderStep : faderStep), 0, faderMax));
    faderShadow[s] = value;
    lastFaderSent[s] = {value, now()};

    auto pending = faderRelease.find(s);
    const bool startsTouch = pending == faderRelease.end();
    logic.sendMCU(MCUModel::faderMove(s, value, startsTouch, false));
    if (!startsTouch) pending->second.cancel();

    // One touch for a continuous turn; Logic's fader is let go 0.35 s after the last step.
    const std::weak_ptr<Bridge> weak = weak_from_this();
    faderRelease[s] = queue.postAfter(faderTouchRelease, [weak, s] {
        auto b = weak.lock();
        if (!b) return;
        b->logic.sendMCU({MIDIMessage::noteOn(0, static_cast<std::uint8_t>(firstTouchNote + s), 0)});
        b->faderRelease.erase(s);
        b->faderShadow.erase(s);
    });
}

void Bridge::noteStripTurn(int strip) {
    std::optional<std::string> overlayText;
    if (stripTurn && stripTurn->strip == strip) overlayText = stripTurn->overlayText;
    stripTurn = StripTurn{strip, now(), overlayText};
}

void Bridge::trackColorEncoder(int i, int delta) {
    const std::string& name = trackNames[static_cast<std::size_t>(i)];
    if (name.empty() || delta == 0) return;
    int& accum = colorDetentAccum[static_cast<std::size_t>(i)];
    if ((delta > 0 && accum <= 0) || (delta < 0 && accum > 0)) accum = 0;
    accum += delta;
    // Three detents in one direction per colour, so a brush of the encoder changes nothing.
    if (std::abs(accum) < detentsPerColour) return;
    const int direction = accum > 0 ? 1 : -1;
    accum = 0;
    const auto current = customTrackColors.find(name);
    const int next = TrackPalette::step(current == customTrackColors.end() ? std::nullopt : std::optional(current->second),
                                        direction);
    customTrackColors[name] = next;
    stripColorMemo.erase(i);
    scheduleSave();
    hint(name + ": " + std::string(TrackPalette::name(next)), encoderHint);
}

void Bridge::clearTrackColor(int i) {
    const std::string& name = trackNames[static_cast<std::size_t>(i)];
    if (name.empty() || customTrackColors.erase(name) == 0) return;
    stripColorMemo.erase(i);
    scheduleSave();
    hint(name + ": automatic colour", encoderHint);
}

void Bridge::setupEncoder(int i, int delta) {
    if (setupTab == 1) {
        audioEncoder(i, delta);
        return;
    }
    switch (i) {
    case 0:
        ledBrightness = std::clamp(ledBrightness + 2 * delta, 0, 127);
        push.send(PushSysex::setLEDBrightness(ledBrightness));
        break;
    case 1:
        displayBrightness = std::clamp(displayBrightness + 4 * delta, 10, 255);
        push.send(PushSysex::setDisplayBrightness(displayBrightness));
        break;
    case 2: {
        const int at = std::clamp(static_cast<int>(rawValue(aftertouchMode)) + (delta > 0 ? 1 : -1), 0,
                                  static_cast<int>(allPushAftertouchModes.size()) - 1);
        aftertouchMode = allPushAftertouchModes[static_cast<std::size_t>(at)];
        push.send(PushSysex::setAftertouchMode(aftertouchMode));
        break;
    }
    case 3:
        touchStripModWheel = delta > 0;
        push.send(PushSysex::setTouchStripConfig(touchStripModWheel ? touchStripModWheelFlags : touchStripPitchBend));
        break;
    case 4:
        tempo = std::clamp(tempo + delta, tempoMin, tempoMax);
        externalClock = false;
        updateRepeatTimer();
        break;
    case 7: {
        // Automatic, tracks as rows, tracks as columns: one entry per turn, stopping at the ends.
        const std::array<std::optional<bool>, 3> choices{std::nullopt, true, false};
        const auto at = static_cast<int>(std::find(choices.begin(), choices.end(), lpOrientationOverride) - choices.begin());
        lpOrientationOverride = choices[static_cast<std::size_t>(std::clamp(at + (delta > 0 ? 1 : -1), 0, 2))];
        if (lpOrientationOverride)
            lpRotated = *lpOrientationOverride;
        else
            detectLaunchpadOrientation();
        break;
    }
    default: break;
    }
}

} // namespace korvel
