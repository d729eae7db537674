// Push buttons and the two rows of screen buttons: modes, held modifiers, Mackie presses,
// commands, Launchpad buttons in session mode, and press-and-hold arm on the lower row.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"
#include "core/logic/MCUButton.h"
#include "core/push/PushAudio.h"

#include <cmath>

#include <fmt/format.h>

namespace korvel {

namespace {

using B = PushButton;
using MB = MCUModel::Button;
using LP = LaunchpadModel::CC;

// How long a lower screen button must be held before it arms its strip instead of selecting it.
constexpr Duration holdToArm = std::chrono::milliseconds(400);
constexpr Duration buttonHint = std::chrono::milliseconds(1500);
constexpr Duration buttonNotice = std::chrono::milliseconds(1100);
// The tempo hint calls the tempo Logic's only if a clock tick arrived within this time.
constexpr Duration clockRecent = std::chrono::seconds(1);

// Buttons that are Launchpad buttons in session mode, as they are with tracks as columns (the
// grid's orientation turns the arrows).
struct SessionButton {
    PushButton button;
    LP cc;
};
// Looked up by a linear search in handleButton. A button listed here does not reach its ordinary
// meaning in session mode unless shift is held.
constexpr std::array<SessionButton, 9> sessionButtons{{
    {B::delete_, LP::clear},
    {B::duplicate, LP::duplicate},
    {B::quantize, LP::quantise},
    {B::fixedLength, LP::fixedLength},
    {B::record, LP::record},
    {B::left, LP::left},
    {B::right, LP::right},
    {B::up, LP::up},
    {B::down, LP::down},
}};

// Pressing the button of the page that is open closes it; with another page open, the new one
// takes its place.
Overlay toggled(Overlay current, Overlay page) {
    return current == page ? Overlay::none : page;
}

} // namespace

// Works in three stages. Held buttons come first, since they need press and release; then the
// session-mode buttons, which also pass on both; and last the ordinary commands, which act on the
// press alone. The held flags set here change what the screen buttons do.
void Bridge::handleButton(PushButton button, bool pressed) {
    const bool session = padMode == PadMode::session;
    switch (button) {
    case B::stopClip:
        // The flag follows the button whatever else happens, because handleScreenBottom reads it
        // to stop single tracks.
        stopClipHeld = pressed;
        if (pressed && shift)
            logic.mcuPress(MB::stop);
        else if (!shift && session)
            logic.sendLaunchpadButton(rawValue(LP::stopClip), pressed);
        return;
    case B::select: selectHeld = pressed; return;
    case B::shift:
        shift = pressed;
        // Logic gets both edges as well, so it sees its own shift held for as long as the Push's
        // is.
        logic.sendMCU(MCUModel::buttonMessages(rawValue(MB::shift), pressed));
        if (session) logic.sendLaunchpadButton(rawValue(LP::shift), pressed);
        return;
    case B::mute: muteHeld = pressed; return;
    case B::solo: soloHeld = pressed; return;
    default: break;
    }

    // Shift skips this table. In session mode, record goes to the Launchpad's record button, while
    // shift and record falls through to the Mackie one below.
    if (session && !shift) {
        for (const SessionButton& s : sessionButtons) {
            if (s.button != button) continue;
            // The orientation may turn the button, so the code sent can differ from the one in the
            // table.
            logic.sendLaunchpadButton(rawValue(sessionGrid_.orientation().button(s.cc)), pressed);
            // The mixer bank moves by one track with the Live Loops window.
            if (pressed && button == B::left) logic.mcuPress(MB::channelLeft);
            if (pressed && button == B::right) logic.mcuPress(MB::channelRight);
            // Releases end here too, so nothing in the table is handled a second time below.
            return;
        }
    }

    // From here on, only presses count.
    if (!pressed) return;
    const bool mixScreen = screenMode != ScreenMode::device;
    switch (button) {
    case B::tapTempo:
        tapTempo();
        command(Command::tapTempo, true);
        break;
    case B::metronome: logic.mcuPress(MB::click); break;
    case B::tempoPress: {
        const long bpm = std::lround(tempoTracker_.bpm());
        // The tempo is rounded to whole beats: 119.6 shows as 120. Without a recent clock, the
        // text says that the tempo is the Push's.
        hint(now() - tempoTracker_.lastClockTick() < clockRecent ? fmt::format("Logic tempo {} BPM", bpm)
                                                 : fmt::format("Push tempo {} BPM (no MIDI clock from Logic)", bpm),
             buttonHint);
        break;
    }
    case B::master: hint("Master " + mixer_.volumeText(MCUModel::masterFader, logic.mcu(), now()), buttonHint); break;
    case B::setup: overlay = toggled(overlay, Overlay::setup); break;
    case B::layout:
        emitKeys(notePads_.nextLayoutKind());
        settingsKeeper_.markChanged();
        break;
    case B::add: command(Command::add); break;
    case B::swap: command(Command::swap); break;
    case B::sessionScreen: overlay = toggled(overlay, Overlay::overview); break;
    case B::convert: command(Command::convert); break;
    case B::left: logic.mcuPress(MB::cursorLeft); break;
    case B::right: logic.mcuPress(MB::cursorRight); break;
    case B::up: logic.mcuPress(MB::cursorUp); break;
    case B::down: logic.mcuPress(MB::cursorDown); break;
    case B::note:
        if (padMode != PadMode::note) settingsKeeper_.markChanged();
        padMode = PadMode::note;
        break;
    case B::session:
        // The first press leaves note mode, and further presses open and close the overview. Notes
        // are ended before the mode changes, while the pads still belong to note mode.
        if (padMode == PadMode::note) {
            allNotesOff();
            padMode = PadMode::session;
            settingsKeeper_.markChanged();
        } else {
            overlay = toggled(overlay, Overlay::overview);
        }
        break;
    case B::octaveDown: editPads([this] { return notePads_.changeOctave(-1); }); break;
    case B::octaveUp: editPads([this] { return notePads_.changeOctave(+1); }); break;
    case B::repeatButton:
        notePads_.setRepeat(!notePads_.repeatEnabled());
        updateRepeatTimer();
        break;
    case B::accent: notePads_.setAccent(!notePads_.accent()); break;
    case B::scale: overlay = toggled(overlay, Overlay::scale); break;
    case B::user:
        userMode = true;
        allNotesOff();
        break;
    case B::pageLeft:
        if (!mixScreen) {
            logic.mcuPress(MB::cursorLeft);
        } else {
            // Logic's mixer and the Launchpad's tracks move by the same amount, eight tracks or
            // one with shift, so that the two stay in step.
            logic.mcuPress(shift ? MB::channelLeft : MB::bankLeft);
            lpScrollTracks(shift ? -1 : -8);
        }
        break;
    case B::pageRight:
        if (!mixScreen) {
            logic.mcuPress(MB::cursorRight);
        } else {
            logic.mcuPress(shift ? MB::channelRight : MB::bankRight);
            lpScrollTracks(shift ? 1 : 8);
        }
        break;
    case B::capture: command(Command::capture); break;
    case B::sets:
    case B::learn:
    case B::lock: notify(std::string(name(button)) + " is not mapped", buttonNotice); break;
    case B::save: logic.mcuPress(MB::save); break;
    // Shift is tested first, so shift and play toggles cycle even while Logic is playing.
    // Otherwise the button alternates between stop and play by Logic's reported state.
    case B::play: logic.mcuPress(shift ? MB::cycle : logic.mcu().isPlaying() ? MB::stop : MB::play); break;
    case B::record: logic.mcuPress(MB::record); break;
    case B::duplicate: command(Command::duplicate); break;
    case B::automate: logic.mcuPress(shift ? MB::autoRead : MB::autoTouch); break;
    case B::fixedLength: command(Command::fixedLength); break;
    case B::dpadCenter: logic.mcuPress(shift ? MB::cancel : MB::enter); break;
    case B::new_: command(Command::new_); break;
    case B::jogNudgeLeft: logic.mcuPress(MB::cursorLeft); break;
    case B::jogPress: logic.mcuPress(MB::zoom); break;
    case B::jogNudgeRight: logic.mcuPress(MB::cursorRight); break;
    case B::device:
        // A press that has to bring the device page up, or uncover it from under an overlay, does
        // only that. Only a press with the page already in view goes to devicePressedAgain.
        if (screenMode != ScreenMode::device || overlay != Overlay::none) {
            setScreenMode(ScreenMode::device);
        } else {
            if (devicePage_.devicePressedAgain(shift)) logic.mcuPress(MB::instrument);
            reconcileAssignment(true);
        }
        break;
    case B::masterEncoderPress:
        logic.sendMCU(MCUModel::faderMove(MCUModel::masterFader, MCUModel::faderUnity, true, true));
        hint("Master reset to 0 dB", buttonHint);
        break;
    case B::mix:
        screenMode = ScreenMode::mix;
        overlay = Overlay::none;
        reconcileAssignment(true);
        break;
    case B::clip: notify("Clip view is not available in Logic", buttonNotice); break;
    case B::quantize: command(Command::quantize); break;
    case B::doubleLoop: command(Command::doubleLoop); break;
    case B::delete_: command(Command::delete_); break;
    case B::undo: logic.mcuPress(MB::undo); break;
    default: break;
    }
}

// The scale page swallows these buttons and the setup page takes them for itself. Otherwise the
// screen mode decides: the device page interprets the press, and the mixer uses the first four
// buttons to choose its page.
void Bridge::handleScreenTop(int i, bool pressed) {
    if (overlay == Overlay::scale) return;
    if (overlay == Overlay::setup) {
        applySetupReply(setup_.pressUpper(i, pressed));
        return;
    }
    const auto si = static_cast<std::size_t>(i);
    if (screenMode == ScreenMode::device) {
        switch (devicePage_.upperButton(i, pressed, shift)) {
        case DevicePage::UpperButton::vpotPush:
            // Press and release are both passed on, so Logic sees the V-Pot held as long as the
            // button is.
            logic.sendMCU(MCUModel::buttonMessages(MCUModel::vpotPush(i), pressed));
            break;
        case DevicePage::UpperButton::navigate: reconcileAssignment(true); break;
        case DevicePage::UpperButton::ignored: break;
        }
        return;
    }
    if (pressed && i < 4) {
        mixPage = allMixPages[si];
        reconcileAssignment(true);
    }
}

// The order of the tests sets the priority: setup page, clearing a colour with select held,
// stopping a track's clips, immediate actions, and last the press-and-hold choice between select
// and arm.
void Bridge::handleScreenBottom(int i, bool pressed) {
    if (overlay == Overlay::setup) {
        // The setup page does not say whether it touched the audio choices, so they are compared
        // before and after. A press that alters nothing causes no save.
        const AudioChoices before = audio_.choices();
        applySetupReply(setup_.pressLower(i, pressed, now()));
        if (audio_.choices() != before) settingsKeeper_.markChanged();
        return;
    }
    if (overlay == Overlay::none && selectHeld && screenMode == ScreenMode::mix) {
        if (pressed) clearTrackColor(i);
        // The release is swallowed as well, or it would go on to the select and arm handling
        // below.
        return;
    }
    if (stopClipHeld && padMode == PadMode::session) {
        logic.sendLaunchpadButton(sessionGrid_.orientation().trackCC(i), pressed);
        return;
    }
    // In these cases the press acts at once, without waiting to see whether it becomes a hold.
    const bool direct = screenMode == ScreenMode::device || overlay == Overlay::scale || overlay == Overlay::setup ||
                        shift || muteHeld || soloHeld || stopClipHeld;
    if (direct) {
        if (stripHoldTimers_.count(i) || !pressed) return;
        if (shift) {
            toggleArm(i);
            return;
        }
        // With several modifiers held, mute wins over solo, and both win over select. Shift has
        // already been dealt with above.
        const std::uint8_t note = muteHeld   ? MCUModel::mute(i)
                                  : soloHeld ? MCUModel::solo(i)
                                             : MCUModel::select(i);
        pressStripButton(note, Duration::zero());
        // Mute and solo end here; only a selection has to be announced to the strips and the
        // device page.
        if (note != MCUModel::select(i)) return;
        strips_.expectSelection(i, now());
        if (screenMode == ScreenMode::device)
            devicePage_.trackSelected(mixer_.trackNames()[static_cast<std::size_t>(i)], now());
        return;
    }

    // A short press selects the strip, a long one arms it.
    if (pressed) {
        // At most one timer runs per strip, so one left from an earlier press is cancelled before
        // it is replaced.
        if (auto pending = stripHoldTimers_.find(i); pending != stripHoldTimers_.end())
            pending->second.cancel();
        const std::weak_ptr<Bridge> weak = weak_from_this();
        stripHoldTimers_[i] = queue.postAfter(holdToArm, [weak, i] {
            if (auto b = weak.lock()) {
                // The missing entry tells the later release that the hold has already armed the
                // strip, so it does not select as well.
                b->stripHoldTimers_.erase(i);
                b->toggleArm(i);
            }
        });
        return;
    }
    // Let go after 250 ms, the timer is still here and the strip is selected. Let go after 600 ms,
    // the entry went at 400 ms and nothing more happens.
    const auto pending = stripHoldTimers_.find(i);
    if (pending == stripHoldTimers_.end()) return; // the hold has armed already
    pending->second.cancel();
    stripHoldTimers_.erase(pending);
    pressStripButton(MCUModel::select(i), Duration::zero());
    strips_.expectSelection(i, now());
}

// Sends a full press and release to Logic. With a zero or negative duration both go out at once;
// otherwise the release waits on the queue and is sent only if the bridge still exists.
void Bridge::pressStripButton(std::uint8_t note, Duration holdFor) {
    logic.sendMCU(MCUModel::buttonMessages(note, true));
    if (holdFor <= Duration::zero()) {
        logic.sendMCU(MCUModel::buttonMessages(note, false));
        return;
    }
    const std::weak_ptr<Bridge> weak = weak_from_this();
    // Each release is its own piece of work: presses of different buttons overlap freely.
    (void)queue.postAfter(holdFor, [weak, note] {
        if (auto b = weak.lock()) b->logic.sendMCU(MCUModel::buttonMessages(note, false));
    });
}

} // namespace korvel
