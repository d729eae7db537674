#include "core/logic/MCUModel.h"

#include "core/logic/MCUButton.h"

#include <algorithm>

namespace korvel {

namespace {

// A message built in code can carry fields no wire message can; Logic never sends such a thing,
// and storing it would put values outside their ranges (a 16-bit fader, a 200 velocity).
bool isChannel(std::uint8_t channel) {
    return channel <= 0x0F;
}
bool isData(std::uint8_t byte) {
    return byte <= 0x7F;
}

constexpr int timeFirstCC = 0x40;   // the rightmost time digit; 0x49 is the leftmost
constexpr int assignFirstCC = 0x4A; // the right assignment digit; 0x4B is the left
constexpr int ringFirstCC = 0x30;   // strips 0–7: 0x30–0x37
constexpr std::uint8_t decimalPoint = 0x40;

// Meter levels 14 and 15 are not levels but set and clear the strip's overload indicator.
constexpr int overloadOn = 14;
constexpr int overloadOff = 15;

// System-exclusive commands after the header.
constexpr std::uint8_t deviceQuery = 0x00;
constexpr std::uint8_t hostConnectionReply = 0x02;
constexpr std::uint8_t lcdWrite = 0x12;
constexpr std::uint8_t versionRequest = 0x13;

template <std::size_t N> Bytes toBytes(const std::array<std::uint8_t, N>& fixed) {
    return Bytes(fixed.begin(), fixed.end());
}

// A fixed message of the main unit under the device type `type` (byte 4 of the header).
// The device type sits in byte 4 of the Mackie messages, in the family code of the identity reply.
constexpr std::size_t mackieTypeByte = 4;
constexpr std::size_t identityFamilyByte = 8;

template <std::size_t N>
Bytes toBytes(const std::array<std::uint8_t, N>& fixed, std::uint8_t type, std::size_t at = mackieTypeByte) {
    Bytes bytes(fixed.begin(), fixed.end());
    bytes[at] = type;
    return bytes;
}

constexpr std::uint8_t mackieExtenderID = 0x15;
constexpr std::uint8_t logicExtenderID = 0x11;
// Ardour asks for every unit it could drive, back to back, before anything else.
constexpr std::array<std::uint8_t, 4> ardourQueries{MCUModel::deviceID, mackieExtenderID,
                                                    MCUModel::logicControlID, logicExtenderID};

} // namespace

MCUModel::Result MCUModel::handle(const MIDIMessage& message, TimePoint now) {
    lastHostActivity_ = now;
    // A host that went quiet and talks again takes up where it was, as the offer stops then too.
    connected_ = shookHands_;
    Result result;
    using M = MIDIMessage;
    if (auto* m = message.as<M::NoteOn>()) {
        if (isChannel(m->channel) && isData(m->note) && isData(m->velocity)) {
            leds_[m->note] = m->velocity;
            result.changes.push_back(Change::led(m->note));
        }
    } else if (auto* m = message.as<M::NoteOff>()) {
        if (isChannel(m->channel) && isData(m->note) && isData(m->velocity)) {
            leds_[m->note] = 0;
            result.changes.push_back(Change::led(m->note));
        }
    } else if (auto* m = message.as<M::ControlChange>()) {
        if (isChannel(m->channel) && isData(m->controller) && isData(m->value))
            handleControlChange(m->controller, m->value, result);
    } else if (auto* m = message.as<M::ChannelPressure>()) {
        if (isChannel(m->channel) && isData(m->pressure)) {
            const int strip = (m->pressure >> 4) & 0x07;
            const int level = m->pressure & 0x0F;
            if (level == overloadOn)
                meterOverload_[strip] = true;
            else if (level == overloadOff)
                meterOverload_[strip] = false;
            else
                meters_[strip] = level;
            result.changes.push_back(Change::meter(strip));
        }
    } else if (auto* m = message.as<M::PitchBend>()) {
        if (m->channel <= masterFader && m->value <= 0x3FFF) {
            faders_[m->channel] = m->value;
            result.changes.push_back(Change::fader(m->channel));
        }
    } else if (auto* m = message.as<M::Sysex>()) {
        handleSysex(m->bytes, result);
    }
    return result;
}

void MCUModel::handleControlChange(std::uint8_t controller, std::uint8_t value, Result& result) {
    const int c = controller;
    if (c >= timeFirstCC && c < timeFirstCC + timeDigitCount) {
        const std::size_t digit = static_cast<std::size_t>(c - timeFirstCC);
        timeDigits_[digit] = sevenSegmentCharacter(value);
        timeDots_[digit] = (value & decimalPoint) != 0;
        result.changes.push_back(Change::time());
    } else if (c >= assignFirstCC && c < assignFirstCC + assignDigitCount) {
        const std::size_t digit = static_cast<std::size_t>(c - assignFirstCC);
        assignDigits_[digit] = sevenSegmentCharacter(value);
        assignRaw_[digit] = value;
        assignKnown_ = true;
        result.changes.push_back(Change::assign());
    } else if (c >= ringFirstCC && c < ringFirstCC + stripCount) {
        const int strip = c - ringFirstCC;
        vpotRings_[static_cast<std::size_t>(strip)] = value;
        result.changes.push_back(Change::ring(strip));
    }
}

void MCUModel::handleSysex(const Bytes& bytes, Result& result) {
    const std::size_t n = bytes.size();
    if (n < 6 || bytes.front() != 0xF0 || bytes.back() != 0xF7) return;

    // Universal device inquiry, for any device number (byte 2).
    if (bytes[1] == 0x7E && bytes[3] == 0x06 && bytes[4] == 0x01) {
        result.replies.push_back(toBytes(identityReply, deviceType_, identityFamilyByte));
        return;
    }
    if (n == 6 || !std::equal(sysexHeader.begin(), sysexHeader.end() - 1, bytes.begin())) return;
    const std::uint8_t type = bytes[4];
    if (bytes[5] == deviceQuery) noteDeviceQuery(type);
    // korvel is one main unit: extenders' messages, and any other type's, are not for it.
    if (type != deviceID && type != logicControlID) return;
    deviceType_ = type;

    switch (bytes[5]) {
    case deviceQuery: result.replies.push_back(toBytes(hostConnectionQuery, type)); break;
    case hostConnectionReply:
        // Logic's answer to the challenge is not checked: a host that answers at all is taken as connected.
        connected_ = shookHands_ = true;
        noteHandshake();
        result.changes.push_back(Change::handshake());
        result.replies.push_back(toBytes(connectionConfirmation, type));
        break;
    case lcdWrite:
        if (n == 7) return;
        writeLCD(bytes[6], bytes.data() + 7, n - 8);
        result.changes.push_back(Change::lcd());
        break;
    case versionRequest:
        connected_ = shookHands_ = true;
        noteHandshake();
        result.changes.push_back(Change::handshake());
        result.replies.push_back(toBytes(versionReply, type));
        break;
    default: break;
    }
}

Bytes MCUModel::hostConnectionOffer() const {
    return toBytes(hostConnectionQuery, deviceType_);
}

void MCUModel::noteDeviceQuery(std::uint8_t type) {
    if (queryCount_ == queries_.size())
        std::rotate(queries_.begin(), queries_.begin() + 1, queries_.end());
    else
        ++queryCount_;
    queries_[queryCount_ - 1] = type;
    if (type != deviceID) onlyMackieQueries_ = false;
}

void MCUModel::noteHandshake() {
    // A reconnection without queries (a host answering the offer) keeps what the last ones showed.
    if (queryCount_ == 0) return;
    detectedHost_ = queryCount_ == queries_.size() && queries_ == ardourQueries ? MackieHostKind::ardour
                    : onlyMackieQueries_                                        ? MackieHostKind::logic
                                                                                : MackieHostKind::generic;
    queryCount_ = 0;
    onlyMackieQueries_ = true;
}

std::uint8_t MCUModel::led(std::uint8_t note) const {
    const auto found = leds_.find(note);
    return found == leds_.end() ? 0 : found->second;
}

bool MCUModel::isOn(Button button) const {
    return led(rawValue(button)) != 0;
}
bool MCUModel::isPlaying() const {
    return isOn(Button::play);
}
bool MCUModel::isRecording() const {
    return isOn(Button::record);
}

bool MCUModel::selected(int strip) const {
    return strip >= 0 && strip < stripCount && led(select(strip)) != 0;
}

} // namespace korvel
