// Routing of Push events, the pass-through user mode and Logic commands.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"
#include "core/push/UserModeControls.h"

#include <fmt/format.h>

namespace korvel {

namespace {

// Gathers several lambdas into one callable, so std::visit picks the lambda by the type the event
// holds. In a visit without a catch-all lambda, a new event kind with no lambda of its own stops
// the build.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// A button has no velocity, so a press sends the highest controller value and a release sends 0.
constexpr std::uint8_t on(bool pressed) {
    return pressed ? 127 : 0;
}

constexpr std::uint8_t sustainController = 64;
constexpr std::uint8_t secondFootswitchController = 69;

} // namespace

// Entry point for one Push event. The input time is taken before any routing, so events that user
// mode consumes count as input too.
void Bridge::handle(const PushEvent& event) {
    lastPushInput = now();
    if (logicProbe_.listening() == false) probeLogic("input while not listening");
    // User mode gets the event first. What it declines with false, such as the footswitches, touch
    // strip and MPE messages, still takes the normal route below.
    if (userMode && handleUserMode(event)) return;

    std::visit(
        Overloaded{
            [&](const PushEvent::Button& e) { handleButton(e.button, e.pressed); },
            [&](const PushEvent::ScreenTop& e) { handleScreenTop(e.index, e.pressed); },
            [&](const PushEvent::ScreenBottom& e) { handleScreenBottom(e.index, e.pressed); },
            [&](const PushEvent::Scene& e) {
                // While note repeat runs in note mode, the scene buttons pick its rate by index.
                // The release is swallowed as well, so Logic gets no Launchpad message from either
                // half of the press.
                if (padMode == PadMode::note && notePads_.repeatEnabled()) {
                    if (e.pressed) {
                        // Compared before the new rate is set, because afterwards the two would
                        // always match. Pressing the current rate again marks nothing for saving.
                        if (notePads_.repeatRate() != e.index) settingsKeeper_.markChanged();
                        notePads_.setRepeatRate(e.index);
                        // The running timer has a fixed period, so a new rate takes effect only
                        // once the timer is rebuilt.
                        updateRepeatTimer();
                    }
                    return;
                }
                // The control number comes from the grid's orientation, the same lookup ledFrame
                // uses to light these buttons.
                logic.sendLaunchpadButton(sessionGrid_.orientation().sceneCC(e.index), e.pressed);
            },
            [&](const PushEvent::Pad& e) { handlePad(e.column, e.row, e.velocity, e.on); },
            [&](const PushEvent::PadPressure& e) { handlePadPressure(e.column, e.row, e.pressure); },
            [&](const PushEvent::ChannelPressure& e) {
                if (padMode == PadMode::note) logic.sendKeys({MIDIMessage::channelPressure(0, e.pressure)});
            },
            [&](const PushEvent::Encoder& e) { handleEncoder(e.encoder, e.delta); },
            [&](const PushEvent::EncoderTouch&) {},
            [&](const PushEvent::TouchStrip& e) { handleTouchStrip(e.value); },
            [&](const PushEvent::TouchStripTouch&) {},
            [&](const PushEvent::DpadTouch&) {},
            [&](const PushEvent::Footswitch& e) {
                // Index 0 is the sustain pedal; every other index shares the second controller.
                const std::uint8_t cc = e.index == 0 ? sustainController : secondFootswitchController;
                logic.sendKeys({MIDIMessage::controlChange(0, cc, on(e.pressed))});
            },
            [&](const PushEvent::MPE& e) {
                if (padMode == PadMode::note) logic.sendKeys({e.message});
            },
            [&](const PushEvent::Unknown& e) {
                // Tested here so that the hex text is built only when it will be logged.
                if (Log::verbose) Log::debug("unhandled push message " + e.message.hexString());
            },
        },
        event.value);
}

// Sends the controls on as plain notes and controllers, numbered by UserModeControls. Returns true
// when the event is used up; the catch-all lambda at the end returns false for the rest.
bool Bridge::handleUserMode(const PushEvent& event) {
    // Returns true so that each lambda can send and report the event as handled in one statement.
    auto cc = [&](int controller, std::uint8_t value) {
        logic.sendKeys({MIDIMessage::controlChange(0, static_cast<std::uint8_t>(controller), value)});
        return true;
    };
    return std::visit(
        Overloaded{
            [&](const PushEvent::Button& e) {
                // The way out of user mode, so this button is never passed on. A release does
                // nothing here but is still consumed.
                if (e.button == PushButton::user) {
                    if (e.pressed) userMode = false;
                    return true;
                }
                return cc(UserModeControls::button(e.button), on(e.pressed));
            },
            [&](const PushEvent::ScreenTop& e) {
                return cc(UserModeControls::screenTop(e.index), on(e.pressed));
            },
            [&](const PushEvent::ScreenBottom& e) {
                return cc(UserModeControls::screenBottom(e.index), on(e.pressed));
            },
            [&](const PushEvent::Scene& e) { return cc(UserModeControls::scene(e.index), on(e.pressed)); },
            [&](const PushEvent::Pad& e) {
                const std::uint8_t note = UserModeControls::pad(e.column, e.row);
                logic.sendKeys(
                    {e.on ? MIDIMessage::noteOn(0, note, e.velocity) : MIDIMessage::noteOff(0, note, 0)});
                return true;
            },
            [&](const PushEvent::PadPressure& e) {
                const std::uint8_t note = UserModeControls::pad(e.column, e.row);
                logic.sendKeys({MIDIMessage::polyPressure(0, note, e.pressure)});
                return true;
            },
            [&](const PushEvent::Encoder& e) {
                return cc(UserModeControls::encoder(e.encoder), UserModeControls::encoderValue(e.delta));
            },
            [&](const auto&) { return false; },
        },
        event.value);
}

// Sends the command's raw value as its controller number. Unless quiet, a notice names both, so
// doubleLoop reads "doubleLoop → Logic command CC 6", which tells the user what to assign.
void Bridge::command(Command c, bool quiet) {
    logic.sendCommand(rawValue(c));
    if (!quiet)
        notify(fmt::format("{} → Logic command CC {} (assign in Controller Assignments)", name(c), rawValue(c)),
               commandNotice);
}

} // namespace korvel
