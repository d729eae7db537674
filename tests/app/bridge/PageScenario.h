#pragma once
// Scenarios that end in a page: Logic's mixer, time display and Live Loops grid as a test
// writes them, the user's presses on the Push, and the page the next tick hands to the display.

#include "BridgeScenario.h"

#include "core/logic/LaunchpadModel.h"
#include "core/push/PushControl.h"
#include "core/screen/ScreenModelJSON.h"

#include <string>
#include <vector>

namespace korvel {

// Readable failures: the parts of a page in their JSON form.
inline void PrintTo(RGB c, std::ostream* out) {
    *out << "RGB(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
inline void PrintTo(const ScreenModel::Column::Bar& bar, std::ostream* out) {
    ScreenModel m;
    m.columns.emplace_back().bar = bar;
    *out << toJSON(m)["columns"][0]["bar"].dump();
}
inline void PrintTo(const ScreenModel::Label& label, std::ostream* out) {
    ScreenModel m;
    m.topLabels.push_back(label);
    *out << toJSON(m)["topLabels"][0].dump();
}
inline void PrintTo(const ScreenModel::Badge& badge, std::ostream* out) {
    ScreenModel m;
    m.columns.emplace_back().badges.push_back(badge);
    *out << toJSON(m)["columns"][0]["badges"][0].dump();
}
inline void PrintTo(const ScreenModel::StatusItem& item, std::ostream* out) {
    *out << item.text << " " << name(item.state);
}

} // namespace korvel

namespace korvel::testing {

class PageScenario : public BridgeScenario {
public:
    using M = MIDIMessage;

    /// The page the next tick shows.
    const ScreenModel& page() {
        run(frameStep, frameStep);
        return screen.pages.back();
    }

    void logicWrites(const Bytes& bytes) {
        logicApp.sendMCU(bytes);
        settle();
    }
    /// Logic's upper LCD row: one cell per strip, which on the mix page is the track name.
    void upperRow(const std::vector<std::string>& texts) { logicWrites(lcdRow(false, texts)); }
    void lowerRow(const std::vector<std::string>& texts) { logicWrites(lcdRow(true, texts)); }
    void fader(int strip, std::uint16_t position) {
        logicWrites(M::pitchBend(static_cast<std::uint8_t>(strip), position).bytes());
    }
    void meter(int strip, int level) { logicWrites({0xD0, static_cast<std::uint8_t>(strip << 4 | level)}); }
    void ring(int strip, std::uint8_t value) {
        logicWrites({0xB0, static_cast<std::uint8_t>(0x30 + strip), value});
    }
    void led(int note, bool on) {
        logicWrites({0x90, static_cast<std::uint8_t>(note), std::uint8_t(on ? 127 : 0)});
    }
    /// The time display in bars and beats: "  5 3" reads bar 5, beat 3.
    void barAndBeat(char barDigit, char beatDigit) {
        logicWrites({0xB0, 71, static_cast<std::uint8_t>(barDigit)});
        logicWrites({0xB0, 69, static_cast<std::uint8_t>(beatDigit)});
    }

    void lpDAWMode() {
        logicApp.sendLaunchpad({0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x10, 0x01, 0xF7});
        settle();
    }
    /// A Live Loops cell as Logic lights it: channel 0 static, 1 flashing, 2 pulsing.
    void lpCell(int column, int row, std::uint8_t colour, std::uint8_t channel = 0) {
        const auto note =
            LaunchpadModel::padNote(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
        logicApp.sendLaunchpad({static_cast<std::uint8_t>(0x90 | channel), note, colour});
        settle();
    }

    void hold(PushButton button, bool down) {
        userPlays(M::controlChange(0, rawValue(button), down ? 127 : 0));
    }
    void press(PushButton button) {
        hold(button, true);
        hold(button, false);
    }
    void pressUpper(int i) {
        userPlays(M::controlChange(0, PushControl::screenTopCC(i), 127));
        userPlays(M::controlChange(0, PushControl::screenTopCC(i), 0));
    }

    /// One LCD row: each text cut to six characters and followed by the blank Logic leaves.
    static Bytes lcdRow(bool lower, const std::vector<std::string>& texts) {
        return SimulatedLogic::lcdRowMessage(lower, SimulatedLogic::cellRow(texts));
    }
};

} // namespace korvel::testing
