#pragma once
// Logic Pro played by a test on the in-process MIDI service: it completes the Mackie Control
// handshake with korvel's "Push3 MCU" ports, sends what Logic sends to a surface, reads what
// korvel sends on each of its sources, and, while it listens, answers a press of SMPTE/BEATS
// by switching its time display and lighting the matching indicator, as Logic does.

#include "core/logic/MCUButton.h"
#include "core/logic/MCUModel.h"
#include "core/midi/MIDIParser.h"
#include "io/midi/InProcessMIDIService.h"

#include <map>
#include <string>
#include <vector>

namespace korvel::testing {

class SimulatedLogic {
public:
    explicit SimulatedLogic(InProcessMIDIService& service) : service_(service) {}

    /// Whether Logic reads the surface's input (a Logic with the surface set up but not reading
    /// it never answers).
    bool listening = true;

    /// The Mackie dialect played: Logic's, or Ardour's, which asks for the main unit and the
    /// extenders under both device types back to back, answers only an offer under the Logic
    /// Control type, and heads its own LCD writes with the type of the last sysex it received.
    enum class Dialect { logic, ardour };
    Dialect dialect = Dialect::logic;
    /// The device type Ardour heads its messages with now.
    std::uint8_t ardourType() const { return ardourType_; }

    /// Logic takes the surface up: it asks for the device, and from now on answers the
    /// surface's connection queries (to this one and to later announcements) with the host's
    /// reply, during `pump`.
    void handshake() {
        online_ = true;
        if (dialect == Dialect::logic) {
            sendMCU(deviceQuery);
            return;
        }
        for (std::uint8_t type : {0x14, 0x15, 0x10, 0x11})
            sendMCU({0xF0, 0x00, 0x00, 0x66, type, 0x00, 0xF7});
    }

    /// Logic sends `bytes` to the surface, as one packet.
    void sendMCU(const Bytes& bytes) { service_.sendTo(destination("Push3 MCU"), bytes); }
    void sendLaunchpad(const Bytes& bytes) { service_.sendTo(destination("LPProMK3 DAW"), bytes); }

    /// The two-character assignment display, left character first ("PL", "P3", "TR"), with the
    /// decimal point Logic lights in channel view.
    void showAssignment(const std::string& two, bool channelView) {
        sendMCU({0xB0, 0x4B, sevenSegment(two.at(0))});
        sendMCU({0xB0, 0x4A, std::uint8_t(sevenSegment(two.at(1)) | (channelView ? 0x40 : 0))});
    }
    /// An LED by note number, lit or dark.
    void setLED(std::uint8_t note, bool on) { sendMCU({0x90, note, std::uint8_t(on ? 0x7F : 0)}); }
    /// One LCD row as eight cells, each cut to six characters and followed by the blank
    /// separator Logic leaves between cells.
    void showCells(bool lower, std::vector<std::string> texts) {
        texts.resize(8);
        showRow(lower, cellRow(texts));
    }
    /// One whole LCD row of 56 characters, as Logic writes a message across the strips.
    void showRow(bool lower, std::string text) {
        Bytes bytes = lcdRowMessage(lower, std::move(text));
        if (dialect == Dialect::ardour) bytes[4] = ardourType_;
        sendMCU(bytes);
    }

    /// The texts as LCD cells: each cut to six characters and followed by the blank separator.
    static std::string cellRow(const std::vector<std::string>& texts) {
        std::string row;
        for (std::string t : texts) {
            t.resize(6, ' ');
            row += t + " ";
        }
        return row;
    }
    /// Logic's LCD write of one whole row of 56 characters from the row's first column.
    static Bytes lcdRowMessage(bool lower, std::string text) {
        text.resize(56, ' ');
        Bytes b{0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, static_cast<std::uint8_t>(lower ? 56 : 0)};
        for (char c : text)
            b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(0xF7);
        return b;
    }

    /// Reads what the surface pressed since the last call and answers probe presses.
    void pump() {
        const auto fresh = take("Push3 MCU");
        const MIDIMessage query =
            MIDIMessage::sysex(Bytes(MCUModel::hostConnectionQuery.begin(), MCUModel::hostConnectionQuery.end()));
        for (const MIDIMessage& m : fresh) {
            if (dialect == Dialect::ardour)
                answerAsArdour(m);
            else if (online_ && m == query)
                sendMCU(hostReply);
            const auto* n = m.as<MIDIMessage::NoteOn>();
            if (!listening || !n || n->note != rawValue(MCUModel::Button::smpteBeats) || n->velocity == 0) continue;
            beats_ = !beats_;
            sendMCU({0x90, smpteIndicator, std::uint8_t(beats_ ? 0 : 127)});
            sendMCU({0x90, beatsIndicator, std::uint8_t(beats_ ? 127 : 0)});
        }
        mcuSeen_.insert(mcuSeen_.end(), fresh.begin(), fresh.end());
    }

    /// Everything korvel has sent from its source `port` ("Push 3 Keys", "Push 3 Commands", ...).
    std::vector<MIDIMessage> received(const std::string& port) const {
        return service_.receivedMessages(source(port));
    }
    void clear(const std::string& port) { service_.clearReceived(source(port)); }
    /// The surface's presses read by `pump`, in order.
    const std::vector<MIDIMessage>& mcuPresses() const { return mcuSeen_; }

    static constexpr std::uint8_t smpteIndicator = 0x71;
    static constexpr std::uint8_t beatsIndicator = 0x72;

private:
    // Six bits of character: "@", "A"–"Z" … as 0x00–0x1F, space, digits and punctuation as themselves.
    static std::uint8_t sevenSegment(char c) {
        const auto code = static_cast<std::uint8_t>(c);
        return static_cast<std::uint8_t>(code >= 0x40 ? code - 0x40 : code) & 0x3F;
    }
    void answerAsArdour(const MIDIMessage& m) {
        const auto* sysex = m.as<MIDIMessage::Sysex>();
        if (!sysex || sysex->bytes.size() < 7 || sysex->bytes[3] != 0x66) return;
        const Bytes& b = sysex->bytes;
        ardourType_ = b[4];
        // The connection reply goes only to the Logic Control offer; a Mackie Control one is
        // taken as the device being ready.
        if (online_ && b[4] == 0x10 && b[5] == 0x01) {
            Bytes reply = hostReply;
            reply[4] = 0x10;
            sendMCU(reply);
        }
    }
    MIDIRef source(const std::string& name) const { return service_.findSource(name).value_or(0); }
    MIDIRef destination(const std::string& name) const { return service_.findDestination(name).value_or(0); }
    std::vector<MIDIMessage> take(const std::string& port) {
        std::vector<MIDIMessage> fresh;
        for (const Bytes& packet : service_.receivedPacketsAfter(source(port), seen_[port]))
            for (MIDIMessage& m : parsers_[port].feed(packet))
                fresh.push_back(std::move(m));
        return fresh;
    }

    inline static const Bytes deviceQuery{0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7};
    inline static const Bytes hostReply{0xF0, 0x00, 0x00, 0x66, 0x14, 0x02, 'L',  'O',  'G',
                                        'I',  'C',  '0',  '1',  0x01, 0x02, 0x03, 0x04, 0xF7};

    InProcessMIDIService& service_;
    std::map<std::string, std::size_t> seen_;
    std::map<std::string, MIDIParser> parsers_;
    std::vector<MIDIMessage> mcuSeen_;
    bool beats_ = true; // Logic shows Bars/Beats until a press switches it
    bool online_ = false;
    std::uint8_t ardourType_ = 0x14;
};

} // namespace korvel::testing
