// The wanted colour of every button and pad, composed each tick from the controller's modes and
// Logic's mirrored state into a frame; the Push link then sends only what changed.
#include "app/bridge/Bridge.h"

#include "core/color/NovationPalette.h"
#include "core/logic/MCUButton.h"
#include "core/push/PushControl.h"
#include "core/push/UIColor.h"

#include <algorithm>

namespace korvel {

namespace {

using B = PushButton;
using MB = MCUModel::Button;
using LP = LaunchpadModel::CC;

// Share of a track's colour shown while it is not selected: a channel of 200 drops to about 60.
constexpr double unselectedTrackColor = 0.3;

LEDColor ui(UIColor c) {
    return {rawValue(c), LEDColor::Animation::none};
}
LEDColor white(WhiteLevel w) {
    return {rawValue(w), LEDColor::Animation::none};
}
// A white-only button: full when on, dim when only available, else off.
LEDColor white(bool on, bool available) {
    return white(on ? WhiteLevel::full : available ? WhiteLevel::dim : WhiteLevel::off);
}

// Session-mode buttons that mirror a Launchpad button: Push button, Launchpad control with
// tracks as columns (the grid's orientation turns the arrows).
struct Mirrored {
    PushButton button;
    LP cc;
};
// ledFrame passes each control through the grid's orientation before reading its light, so this
// table needs no second version for tracks as rows.
constexpr std::array<Mirrored, 8> launchpadMirrors{{
    {B::left, LP::left},
    {B::right, LP::right},
    {B::up, LP::up},
    {B::down, LP::down},
    {B::delete_, LP::clear},
    {B::duplicate, LP::duplicate},
    {B::quantize, LP::quantise},
    {B::fixedLength, LP::fixedLength},
}};

constexpr std::array<PushButton, 11> alwaysDim{B::tapTempo, B::new_,     B::doubleLoop, B::convert,
                                               B::add,      B::swap,     B::save,       B::pageLeft,
                                               B::pageRight, B::dpadCenter, B::jogPress};

} // namespace

// Scales all three channels by the same factor, which keeps the hue. With a brightest channel of
// 95 the factor is 2, so 95, 40, 0 becomes 190, 80, 0.
RGB Bridge::ledLift(RGB c) {
    const int m = std::max({c.r, c.g, c.b});
    // Black must stay off and would also divide by zero below. Colours that already reach 190 are
    // bright enough.
    if (m == 0 || m >= 190) return c;
    // The Push shows dark Launchpad colours too dim to tell apart: lift the brightest channel to 190.
    auto lift = [m](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255, v * 190 / m)); };
    return {lift(c.r), lift(c.g), lift(c.b)};
}

// Turns a Launchpad light into a Push colour with an animation. Palette entries are looked up as
// RGB first, so every lit kind goes through ledLift.
LEDFrame::Light Bridge::launchpadColor(const LaunchpadModel::LED& led) {
    using L = LaunchpadModel::LED;
    auto slot = [](RGB c, LEDColor::Animation a) { return LEDFrame::Light(ledLift(c), a); };
    if (const auto* s = led.as<L::Static>()) return slot(NovationPalette::rgb(s->color), LEDColor::Animation::none);
    // A Push light takes one colour here, so a flashing light keeps its first colour and blinks
    // with that.
    if (const auto* f = led.as<L::Flashing>())
        return slot(NovationPalette::rgb(f->color1), LEDColor::Animation::blinkFast);
    if (const auto* p = led.as<L::Pulsing>()) return slot(NovationPalette::rgb(p->color), LEDColor::Animation::pulseSlow);
    if (const auto* r = led.as<L::RGB>()) return slot(r->color, LEDColor::Animation::none);
    // Reached by the off state, which carries no colour.
    return LEDColor::off;
}

// Builds the frame from current state, mostly without memory of the last one. Order matters where
// a light is written twice: the later write stands, which the setup page relies on.
LEDFrame Bridge::ledFrame() {
    const MCUModel& mcu = logic.mcu();
    const LaunchpadModel& lp = logic.launchpad();
    LEDFrame frame;
    auto set = [&](PushButton b, LEDColor c) { frame.setButton(rawValue(b), c); };
    // For buttons that stay usable while inactive: they drop to dim, never to dark.
    auto full = [&](PushButton b, bool on) { set(b, white(on ? WhiteLevel::full : WhiteLevel::dim)); };
    const bool noteMode = padMode == PadMode::note;
    // The overview is left out on purpose of this test: it leaves the mix, device and strip lights
    // as they are, while the scale and setup pages take them over.
    const bool pageOverlay = overlay == Overlay::scale || overlay == Overlay::setup;

    // White-only buttons.
    full(B::mix, screenMode == ScreenMode::mix && !pageOverlay);
    full(B::device, screenMode == ScreenMode::device && !pageOverlay);
    full(B::note, noteMode);
    full(B::session, !noteMode);
    full(B::scale, overlay == Overlay::scale);
    full(B::setup, overlay == Overlay::setup);
    full(B::sessionScreen, overlay == Overlay::overview);
    full(B::user, userMode);
    set(B::clip, white(WhiteLevel::off));
    full(B::metronome, mcu.isOn(MB::click));
    set(B::undo, white(WhiteLevel::dim));
    full(B::shift, shift);
    full(B::select, selectHeld);
    set(B::repeatButton, white(notePads_.repeatEnabled(), noteMode));
    set(B::accent, white(notePads_.accent(), noteMode));
    // These shape the note layout, so they go dark in session mode.
    for (B b : {B::layout, B::octaveUp, B::octaveDown})
        set(b, white(noteMode ? WhiteLevel::dim : WhiteLevel::off));
    for (B b : alwaysDim)
        set(b, white(WhiteLevel::dim));
    for (B b : {B::sets, B::learn})
        set(b, white(WhiteLevel::off));
    for (const Mirrored& m : launchpadMirrors) {
        // Any state but off counts as lit, whatever its colour, because these buttons show only
        // white. In note mode the result is ignored and all of them are dim.
        const bool lit = !std::holds_alternative<LaunchpadModel::LED::Off>(
            lp.button(rawValue(sessionGrid_.orientation().button(m.cc))).mode);
        set(m.button, white(noteMode ? WhiteLevel::dim : lit ? WhiteLevel::full : WhiteLevel::off));
    }

    // Colour buttons.
    set(B::play, ui(mcu.isPlaying() ? UIColor::green : UIColor::greenDim));
    set(B::record, ui(mcu.isRecording() ? UIColor::red : UIColor::redDim));
    set(B::automate,
        ui(mcu.isOn(MB::autoWrite) || mcu.isOn(MB::autoTouch) || mcu.isOn(MB::autoLatch) ? UIColor::red
                                                                                          : UIColor::whiteDim));
    set(B::mute, ui(muteHeld ? UIColor::yellow : UIColor::yellowDim));
    set(B::solo, ui(soloHeld ? UIColor::blue : UIColor::blueDim));
    set(B::stopClip, ui(stopClipHeld ? UIColor::red : UIColor::redDim));
    set(B::master, ui(UIColor::darkGrey));
    set(B::capture, ui(UIColor::darkGrey));
    set(B::lock, LEDColor::off);

    // Lower screen buttons: one per strip.
    for (int i = 0; i < 8; ++i) {
        const auto si = static_cast<std::size_t>(i);
        LEDFrame::Light c;
        // The tests run in order of priority and the first match decides. Shift shows arming even
        // if Mute is held too, and held buttons come before the plain arm light and track colour.
        // Unnamed strips go dark on the mix page only; in device mode they still get a light.
        if (pageOverlay || (mixer_.trackNames()[si].empty() && screenMode == ScreenMode::mix))
            c = LEDColor::off;
        else if (shift)
            c = ui(strips_.armLit(i, mcu, now()) ? UIColor::red : UIColor::redDim);
        else if (muteHeld)
            c = ui(mcu.led(MCUModel::mute(i)) ? UIColor::yellow : UIColor::yellowDim);
        else if (soloHeld)
            c = ui(mcu.led(MCUModel::solo(i)) ? UIColor::blue : UIColor::blueDim);
        else if (!noteMode && stopClipHeld)
            c = ui(UIColor::redDim);
        else if (screenMode == ScreenMode::mix && strips_.armLit(i, mcu, now()))
            c = ui(UIColor::red);
        else {
            // Last choice: the track's own colour, full if selected and scaled down otherwise.
            // While the colour is unknown, white and dim white make the same distinction.
            const bool selected = strips_.shownSelected(i, mcu, now());
            if (const auto color = trackColorIfKnown(i))
                c = LEDFrame::Light(selected ? *color : color->scaled(unselectedTrackColor),
                                    LEDColor::Animation::none);
            else
                c = ui(selected ? UIColor::white : UIColor::whiteDim);
        }
        frame.setButton(PushControl::screenBottomCC(i), c);
    }

    // Upper screen buttons.
    const PluginView view = devicePage_.view(logic.mcu(), mixer_.upperCells());
    for (int i = 0; i < 8; ++i) {
        const auto si = static_cast<std::size_t>(i);
        LEDColor c = LEDColor::off;
        // Deliberately empty: the buttons stay off here, and the setup block further down lights
        // the ones it uses.
        if (pageOverlay) {
        } else if (screenMode == ScreenMode::device && (devicePage_.instrumentView() || shift)) {
            // In the instrument view, or with Shift held, a button is lit only where the display's
            // lower row has text.
            if (!mixer_.lowerCells()[si].empty()) c = ui(UIColor::whiteDim);
        } else if (screenMode == ScreenMode::device) {
            // Null unless the view is a plug-in being edited, hence the test before slot is read.
            const auto* edit = std::get_if<PluginView::Edit>(&view.value);
            // Only named inserts get a light. Slots count from 1 and buttons from 0, so slot 3
            // brightens button 2.
            if (!devicePage_.navigation().insertNames[si].empty())
                c = ui(edit && edit->slot == i + 1 ? UIColor::white : UIColor::whiteDim);
        } else if (i < 4) {
            // The first four buttons stand for the mix pages, whose raw values run from 0 to 3;
            // the other four stay off.
            c = ui(rawValue(mixPage) == i ? UIColor::white : UIColor::whiteDim);
        }
        frame.setButton(PushControl::screenTopCC(i), c);
    }

    // Must follow both screen button loops, which have just written off to these same buttons.
    if (overlay == Overlay::setup) {
        frame.setButton(PushControl::screenTopCC(0), ui(setup_.tab() == 0 ? UIColor::white : UIColor::whiteDim));
        frame.setButton(PushControl::screenTopCC(1), ui(setup_.tab() == 1 ? UIColor::white : UIColor::whiteDim));
        // The first lower button shows the audio link, and only while the audio tab is open.
        if (setup_.audioTabOpen())
            frame.setButton(PushControl::screenBottomCC(0),
                            ui(audio_.linked() ? UIColor::white : UIColor::whiteDim));
    }

    // Scene buttons: Launchpad scenes, or the note-repeat rates.
    for (int k = 0; k < 8; ++k) {
        LEDFrame::Light c;
        // The same condition as in handle, so the buttons show rates exactly when pressing them
        // sets one. Keep the two in step.
        if (noteMode && notePads_.repeatEnabled())
            c = ui(k == notePads_.repeatRate() ? UIColor::green : UIColor::darkGrey);
        else
            c = launchpadColor(lp.button(sessionGrid_.orientation().sceneCC(k)));
        frame.setButton(PushControl::sceneCC(k), c);
    }

    // User mode leaves the pads out of the frame; the button lights above are still set.
    if (userMode) return frame;

    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            LEDFrame::Light pad;
            if (!noteMode) {
                pad = launchpadColor(sessionGrid_.orientation().padLED(lp.pads(), column, row));
            } else if (notePads_.isHeld(column, row)) {
                // A held pad is green whatever its note, so this test comes before the layout
                // colours.
                pad = ui(UIColor::green);
            } else {
                const PadNoteInfo& info =
                    notePads_.padNotes()[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
                // Layouts other than melodic mark every sixteenth note from 36: notes 36, 52 and
                // 68 are bright amber, those between dim. Pads without a note are off, and that is
                // tested before the note is read.
                if (notePads_.noteLayout().layout != NoteLayout::Kind::melodic) {
                    pad = !info.note ? LEDColor::off
                                     : ui((*info.note - 36) % 16 == 0 ? UIColor::amber : UIColor::amberDim);
                } else {
                    // Notes outside the scale stay dark, so the roots and scale tones stand out.
                    pad = info.kind == PadNoteKind::root      ? ui(UIColor::blue)
                          : info.kind == PadNoteKind::inScale ? ui(UIColor::whiteDim)
                                                              : LEDColor::off;
                }
            }
            // Pads are numbered row by row: row 2, column 5 is pad 21.
            frame.setPad(static_cast<std::size_t>(row * 8 + column), pad);
        }
    }
    return frame;
}

} // namespace korvel
