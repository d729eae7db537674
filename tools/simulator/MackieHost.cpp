/*
 * Keeps a small mixer and transport in memory and turns surface messages into changes of that
 * state plus the messages that show them. handle() sorts by message type and passes
 * system-exclusive data, presses and fader moves to helpers, which fill one shared Result. A
 * confirmation from the surface sets connected_ and returns session(); until then tick() sends
 * nothing, and hello() puts the host back to that point. Strip numbers 0–7 become tracks through
 * bank_, so a bank change makes the strip output stale and session() is sent again.
 */
#include "tools/simulator/MackieHost.h"

#include "core/logic/MCUButton.h"
#include "core/logic/MCUModel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace korvel::simulator {

namespace {

using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 5> header = MCUModel::sysexHeader;
constexpr std::uint8_t connectionQuery = 0x01, connectionReply = 0x02, confirmation = 0x03,
                       connectionError = 0x04, lcdWrite = 0x12;
constexpr std::uint8_t firstTouch = 104;
constexpr std::uint8_t ledOn = 127;
constexpr auto beatLength = 500ms; // 120 bpm
constexpr auto keepAliveInterval = 4s;

// At most six characters each: the seventh of a cell stays blank, or the surface would read the
// row as one running message.
constexpr std::array<const char*, MackieHost::trackCount> trackNames{
    "Kick", "Snare", "HiHat",  "Bass",  "Keys",   "Pads",  "Vocal", "FX Bus",
    "Perc", "Lead",  "Strngs", "Choir", "Guitar", "Organ", "Brass", "Drums",
};

// Seven bytes are the five of the header, one command and the closing F7. Once this holds,
// bytes[5] can be read as the command; a longer payload needs its own length check.
bool isMackieSysex(const Bytes& bytes) {
    return bytes.size() >= 7 && std::equal(header.begin(), header.end(), bytes.begin()) &&
           bytes.back() == 0xF7;
}

// Payload bytes must stay below 0x80, since MIDI reserves higher values for status bytes and one
// of them would end the message early.
MIDIMessage sysex(std::uint8_t command, const Bytes& payload) {
    Bytes bytes(header.begin(), header.end());
    bytes.push_back(command);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(0xF7);
    return MIDIMessage::sysex(std::move(bytes));
}

// Off is a note-on of velocity 0, so both states use the same kind of message.
MIDIMessage led(std::uint8_t note, bool on) {
    return MIDIMessage::noteOn(0, note, on ? ledOn : 0);
}

// A character on the seven-segment time display: letters as 1–26, digits and space as themselves.
std::uint8_t segmentCode(char c) {
    // Capitals only: 'A' gives 1, while a lower-case letter or punctuation falls through to the
    // blank.
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A' + 1);
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c);
    return 0x20;
}

// The result is exactly seven characters for any input: "Bass" gains three blanks, and a longer
// text is cut to six and a blank. lcdCell() and session() rely on this width for their display
// offsets.
std::string padCell(std::string text) {
    text.resize(7, ' ');
    text[6] = ' ';
    return text;
}

std::string buttonName(std::uint8_t note) {
    if (const auto button = mcuButtonFromRaw(note)) return std::string(name(*button));
    return fmt::format("note {}", note);
}

} // namespace

// Eight start positions serve sixteen tracks, so track 9 starts at the same level as track 1.
MackieHost::MackieHost() {
    static constexpr std::array<std::uint16_t, 8> faders{12287, 11000, 9800, 12287, 10500, 8200, 13000, 7000};
    for (std::size_t i = 0; i < tracks_.size(); ++i)
        tracks_[i] = {trackNames[i], faders[i % faders.size()]};
}

// The sums are done in int and may go negative; the mask keeps the low seven bits, which makes
// each result a valid MIDI data byte. Challenge 1, 2, 3, 4 gives 5, 5, 117, 47: the third is 4 -
// (12 ^ 3) = -11, masked to 117.
std::array<std::uint8_t, 4> MackieHost::challengeResponse(const std::array<std::uint8_t, 4>& c) {
    const int l1 = c[0], l2 = c[1], l3 = c[2], l4 = c[3];
    return {static_cast<std::uint8_t>(0x7F & (l1 + (l2 ^ 0x0A) - l4)),
            static_cast<std::uint8_t>(0x7F & ((l3 >> 4) ^ (l1 + l4))),
            static_cast<std::uint8_t>(0x7F & (l4 - ((l3 << 2) ^ (l1 | l2)))),
            static_cast<std::uint8_t>(0x7F & (l2 - l3 + (0xF0 ^ (l4 << 4))))};
}

std::string MackieHost::levelText(std::uint16_t fader) {
    if (fader == 0) return "-inf";
    const double x = std::min<double>(fader, 16383) / 16383.0;
    // Two curves meet at 0 dB, three quarters of the way up. Above that the level rises evenly to
    // +6 dB at 16383; below it falls along a power curve towards -60 dB, so 9800 reads "-4.7dB".
    const double dB = x >= 0.75 ? (x - 0.75) * 4 * 6 : -60.0 * std::pow(1 - x / 0.75, 1.6);
    std::string text = fmt::format("{:.1f}dB", dB);
    // From about -10 dB downwards the text has seven characters with its unit, so 8200 becomes
    // "-10.3" instead of "-10.3dB".
    if (text.size() > 6) text = fmt::format("{:.1f}", dB);
    return text.substr(0, 6);
}

// Indexes 0–7 are strips of the current bank, not track numbers; only the master is independent of
// bank_.
std::uint16_t MackieHost::fader(int index) const {
    return index == master ? masterFader_ : track(index).fader;
}

void MackieHost::setFader(int index, std::uint16_t value) {
    if (index == master) {
        masterFader_ = value;
    } else {
        bankTrack(index).fader = value;
    }
}

std::vector<MIDIMessage> MackieHost::hello() {
    // Without this reset, the next confirmation would count as a repeat and the surface would get
    // no session.
    connected_ = false;
    return {sysex(0x00, {})};
}

MackieHost::Result MackieHost::handle(const MIDIMessage& message) {
    Result result;
    if (const auto* s = message.as<MIDIMessage::Sysex>()) {
        handleSysex(s->bytes, result);
    } else if (const auto* on = message.as<MIDIMessage::NoteOn>()) {
        // Notes 104–112 are the touch sensors of eight strips and the master, so 112 gives index
        // 8. They are tested before the button branch, which would otherwise treat a touch as a
        // press.
        if (on->note >= firstTouch && on->note <= firstTouch + master) {
            touched_[on->note - firstTouch] = true;
            result.note = fmt::format("fader {} touched", on->note - firstTouch + 1);
        } else if (on->velocity > 0) {
            press(on->note, result);
        }
    } else if (const auto* off = message.as<MIDIMessage::NoteOff>()) {
        // A release of velocity 0 arrives as a note-off.
        if (off->note >= firstTouch && off->note <= firstTouch + master) {
            const int index = off->note - firstTouch;
            touched_[static_cast<std::size_t>(index)] = false;
            // The stored position goes back on release, so the motor comes to rest where the mix
            // has the fader.
            result.replies.push_back(MIDIMessage::pitchBend(static_cast<std::uint8_t>(index), fader(index)));
            result.note = fmt::format("fader {} released at {}", index + 1, levelText(fader(index)));
        }
    } else if (const auto* bend = message.as<MIDIMessage::PitchBend>()) {
        // The channel is the fader index. The bound also protects touched_, which has nine
        // entries, from channels 9–15.
        if (bend->channel <= master) moveFader(bend->channel, bend->value, result);
    } else if (const auto* cc = message.as<MIDIMessage::ControlChange>()) {
        // Relative encoders send sign and size: bit 6 means counter-clockwise and the low six bits
        // are the step count, so 0x03 is +3 and 0x43 is -3.
        const int steps = (cc->value & 0x40) ? -(cc->value & 0x3F) : (cc->value & 0x3F);
        if (cc->controller >= 16 && cc->controller < 16 + stripCount) {
            result.note = fmt::format("V-Pot {} turned {:+}", cc->controller - 16 + 1, steps);
        } else if (cc->controller == 60) {
            result.note = fmt::format("jog turned {:+}", steps);
        } else {
            result.note = "controller from the surface: " + message.hexString();
        }
    }
    return result;
}

void MackieHost::handleSysex(const Bytes& bytes, Result& result) {
    if (!isMackieSysex(bytes)) {
        result.note = "system-exclusive message from the surface: " + hexString(bytes);
        return;
    }
    const std::uint8_t command = bytes[5];
    // The 18 bytes are header 0–4, command 5, serial 6–12, challenge 13–16 and F7 at 17. A query
    // of another length is not answered; it ends in the last branch and is only logged.
    if (command == connectionQuery && bytes.size() == 18) {
        // Serial (7 bytes) and challenge (4) follow the command; the answer repeats the serial.
        Bytes payload(bytes.begin() + 6, bytes.begin() + 13);
        const auto response = challengeResponse({bytes[13], bytes[14], bytes[15], bytes[16]});
        payload.insert(payload.end(), response.begin(), response.end());
        result.replies.push_back(sysex(connectionReply, payload));
        ++queriesAnswered_;
        // Later queries are answered and counted too, but stay out of the log.
        if (queriesAnswered_ == 1) result.note = "connection query answered";
    } else if (command == confirmation) {
        // A repeated confirmation is ignored, so the surface is not rewritten while it is already
        // connected.
        if (!connected_) {
            connected_ = true;
            result.replies = session();
            result.note = "handshake complete: surface confirmed";
        }
    } else if (command == connectionError) {
        result.note = "the surface refused the connection";
    } else {
        result.note = "system-exclusive message from the surface: " + hexString(bytes);
    }
}

void MackieHost::press(std::uint8_t note, Result& result) {
    // This is the default log line; a select or bank press replaces it below with more detail.
    result.note = "press " + buttonName(note);
    // The strip buttons are four rows of eight notes: arm, solo, mute, select. Note 18 gives row 2
    // and strip 2, which toggles mute on the third strip.
    if (note < 32) {
        const int strip = note % 8;
        Track& t = bankTrack(strip);
        switch (note / 8) {
        case 0: t.armed = !t.armed; break;
        case 1: t.solo = !t.solo; break;
        case 2: t.mute = !t.mute; break;
        default: {
            const int old = selected_;
            selected_ = bank_ + strip;
            // Only one track is selected, so the old select LED must go out. It is sent only when
            // the old track lies in the visible bank: with bank_ at 8 and old track 3, that LED
            // belongs to another track now.
            if (old >= bank_ && old < bank_ + stripCount && old != selected_) {
                result.replies.push_back(led(MCUModel::select(old - bank_), false));
            }
            result.note = fmt::format("press select {} ({})", strip + 1, t.name);
            break;
        }
        }
        const auto leds = stripLEDs(strip);
        result.replies.insert(result.replies.end(), leds.begin(), leds.end());
        return;
    }
    const auto button = mcuButtonFromRaw(note);
    // An unknown note keeps its log line but changes nothing and gets no reply.
    if (!button) return;
    using B = MCUModel::Button;
    switch (*button) {
    case B::bankLeft:
    case B::bankRight:
    case B::channelLeft:
    case B::channelRight: {
        const int step = (*button == B::bankLeft || *button == B::bankRight) ? stripCount : 1;
        const int direction = (*button == B::bankLeft || *button == B::channelLeft) ? -1 : 1;
        // The first visible track stays within 0–8, so eight strips can always be filled. A bank
        // step right from 3 would reach 11 and stops at 8.
        bank_ = std::clamp(bank_ + direction * step, 0, trackCount - stripCount);
        result.replies = session();
        result.note = fmt::format("press {}: tracks {}–{}", buttonName(note), bank_ + 1, bank_ + stripCount);
        return;
    }
    case B::smpteBeats: smpte_ = !smpte_; break;
    case B::cycle: cycle_ = !cycle_; break;
    case B::click: click_ = !click_; break;
    // Playback is not stopped: if the transport runs, it goes on counting from bar 1.
    case B::rewind: bar_ = beat_ = 1; break;
    case B::stop: playing_ = recording_ = false; break;
    case B::play: playing_ = true; break;
    case B::record:
        // Starting to record also starts playback; ending it leaves playback running.
        recording_ = !recording_;
        if (recording_) playing_ = true;
        break;
    // Other known buttons are only logged. The cases that break out above go on to resend all
    // transport LEDs and the time, since one press can change several of them.
    default: return;
    }
    result.replies = transportLEDs();
    const auto digits = timeDigits();
    result.replies.insert(result.replies.end(), digits.begin(), digits.end());
}

void MackieHost::moveFader(int index, std::uint16_t value, Result& result) {
    // The index must be 0–8, which handle() checks before calling.
    if (!touched_[static_cast<std::size_t>(index)]) {
        // A motor fader that nobody holds goes back to where the mix has it.
        result.replies.push_back(MIDIMessage::pitchBend(static_cast<std::uint8_t>(index), fader(index)));
        result.note = fmt::format("fader {} moved without a touch: put back", index + 1);
        return;
    }
    // Pitch bend carries 14 bits, so 16383 is the highest position that can be echoed.
    setFader(index, std::min<std::uint16_t>(value, 16383));
    result.replies.push_back(MIDIMessage::pitchBend(static_cast<std::uint8_t>(index), fader(index)));
    // The level text under the strip has changed with the fader. The master has no LCD cell.
    if (index != master) result.replies.push_back(lcdCell(index, true));
}

std::vector<MIDIMessage> MackieHost::tick(TimePoint now) {
    std::vector<MIDIMessage> out;
    if (!connected_) return out;
    if (playing_) {
        // The first tick of playback only sets the starting point, so the first beat passes a full
        // 500 ms later.
        if (!lastBeat_) lastBeat_ = now;
        // The mark moves by one beat length rather than to now, so late ticks cause no drift: a
        // tick at 510 ms sets it to 500. At most one beat passes per call, and a long delay is
        // caught up over the following calls.
        if (now - *lastBeat_ >= beatLength) {
            *lastBeat_ += beatLength;
            if (++beat_ > 4) {
                beat_ = 1;
                ++bar_;
            }
            out = timeDigits();
        }
        ++meterPhase_;
        for (int s = 0; s < stripCount; ++s) {
            const Track& t = track(s);
            // Fader 12287 gives a top of 8 in whole numbers. The wobble of 0–4 is taken off it,
            // and the clamp keeps quiet or muted tracks at 0.
            const int top = t.mute ? 0 : t.fader * 12 / 16383;
            const int wobble = static_cast<int>((meterPhase_ * 7 + static_cast<unsigned>(s) * 5) % 5);
            meters_[static_cast<std::size_t>(s)] = std::clamp(top - wobble, 0, 12);
        }
    } else {
        // Otherwise the next start would measure from before the stop and rush through the missed
        // beats.
        lastBeat_.reset();
        meters_.fill(0);
        if (!lastKeepAlive_ || now - *lastKeepAlive_ >= keepAliveInterval) {
            // A DAW that stands still still refreshes its time display now and then; without it the
            // surface would take the host for gone.
            lastKeepAlive_ = now;
            out = timeDigits();
        }
    }
    if (playing_ || std::ranges::any_of(meters_, [](int m) { return m > 0; })) {
        // One data byte holds both values: strip in the high four bits, level in the low four.
        // Strip 2 at level 6 is sent as 0x26.
        for (int s = 0; s < stripCount; ++s)
            out.push_back(MIDIMessage::channelPressure(
                0, static_cast<std::uint8_t>((s << 4) | meters_[static_cast<std::size_t>(s)])));
    }
    return out;
}

MIDIMessage MackieHost::lcdCell(int strip, bool lower) const {
    const std::string text = padCell(lower ? levelText(track(strip).fader) : track(strip).name);
    // The display is addressed as 112 characters, with the lower row starting at 56. The lower
    // cell of strip 2 is therefore at 56 + 14 = 70.
    Bytes payload{static_cast<std::uint8_t>((lower ? 56 : 0) + 7 * strip)};
    payload.insert(payload.end(), text.begin(), text.end());
    return sysex(lcdWrite, payload);
}

std::vector<MIDIMessage> MackieHost::stripLEDs(int strip) const {
    const Track& t = track(strip);
    // selected_ is a track number, so no select LED is lit while the selected track is outside the
    // bank.
    return {led(MCUModel::recArm(strip), t.armed), led(MCUModel::solo(strip), t.solo),
            led(MCUModel::mute(strip), t.mute), led(MCUModel::select(strip), selected_ == bank_ + strip)};
}

std::vector<MIDIMessage> MackieHost::transportLEDs() const {
    using B = MCUModel::Button;
    auto note = [](B b) { return static_cast<std::uint8_t>(b); };
    // Play and stop are exact opposites, as are the two time-format LEDs, so each pair has one
    // light on.
    return {led(note(B::play), playing_),       led(note(B::stop), !playing_),
            led(note(B::record), recording_),   led(note(B::cycle), cycle_),
            led(note(B::click), click_),        led(MCUModel::selectSMPTE, smpte_),
            led(MCUModel::selectBeats, !smpte_)};
}

std::vector<MIDIMessage> MackieHost::timeDigits() const {
    // Leftmost first; the leftmost digit is controller 73, the rightmost 64.
    const std::string digits = smpte_ ? fmt::format("0{:02}{:02}{:02}000", 0, bar_ - 1, beat_ * 6)
                                      : fmt::format("{:>3} {} 1  1", bar_, beat_);
    std::vector<MIDIMessage> out;
    // Both formats start out ten characters wide: bar 3, beat 2 reads "  3 2 1  1" in beats and
    // "0000212000" in SMPTE. Longer text is cut at ten, shorter text filled with blanks.
    for (std::size_t i = 0; i < 10; ++i)
        out.push_back(MIDIMessage::controlChange(0, static_cast<std::uint8_t>(73 - i),
                                                 segmentCode(i < digits.size() ? digits[i] : ' ')));
    return out;
}

std::vector<MIDIMessage> MackieHost::session() const {
    std::vector<MIDIMessage> out;
    // Each row goes out as a single write of 8 × 7 = 56 characters.
    for (bool lower : {false, true}) {
        std::string row;
        for (int s = 0; s < stripCount; ++s)
            row += padCell(lower ? levelText(track(s).fader) : track(s).name);
        Bytes payload{static_cast<std::uint8_t>(lower ? 56 : 0)};
        payload.insert(payload.end(), row.begin(), row.end());
        out.push_back(sysex(lcdWrite, payload));
    }
    for (int s = 0; s < stripCount; ++s) {
        out.push_back(MIDIMessage::pitchBend(static_cast<std::uint8_t>(s), track(s).fader));
        const auto leds = stripLEDs(s);
        out.insert(out.end(), leds.begin(), leds.end());
    }
    // The master is outside the banks, so the strip loop above does not cover it.
    out.push_back(MIDIMessage::pitchBend(master, masterFader_));
    const auto transport = transportLEDs();
    out.insert(out.end(), transport.begin(), transport.end());
    const auto digits = timeDigits();
    out.insert(out.end(), digits.begin(), digits.end());
    return out;
}

} // namespace korvel::simulator
