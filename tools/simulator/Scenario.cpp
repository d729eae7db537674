#include "tools/simulator/Scenario.h"

#include "core/logic/MCUModel.h"
#include "core/push/UIColor.h"

#include <algorithm>
#include <fmt/format.h>
#include <functional>

namespace korvel::simulator {

namespace {

using namespace std::chrono_literals;
using Clock = Simulator::Clock;

// korvel looks for the Push once a second and announces itself to Logic every two; an emulated
// machine is slow. Generous limits cost nothing when things work.
constexpr auto firstContact = 40s;
constexpr auto answer = 10s;

struct Failure {
    std::string what;
};

class Tour {
public:
    Tour(Simulator& sim, std::ostream& out) : sim_(sim), out_(out) {}

    void waitFor(const std::string& what, std::chrono::seconds limit, const std::function<bool()>& done,
                 std::string_view hint = {}) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= deadline)
                throw Failure{fmt::format("{} (waited {} s){}", what, limit.count(), hint)};
            sim_.pump(20ms);
        }
        out_ << "ok    " << what << "\n" << std::flush;
        ++checks_;
    }

    void check(const std::string& what, bool passed) {
        if (!passed) throw Failure{what};
        out_ << "ok    " << what << "\n" << std::flush;
        ++checks_;
    }

    /// Messages from `origin` received since `since`, in order.
    std::vector<MIDIMessage> since(Clock::time_point since, Simulator::Origin origin) const {
        std::vector<MIDIMessage> found;
        for (const auto& r : sim_.received())
            if (r.at >= since && r.origin == origin) found.push_back(r.message);
        return found;
    }

    void run() {
        const PushPanel& push = sim_.panel();
        const MackieHost& host = sim_.host();
        const std::string port = sim_.userPortName();

        waitFor(
            fmt::format("korvel switched the Push on \"{}\" to User mode", port), firstContact,
            [&] { return push.mode() == PushMIDIMode::user; },
            "; is korvel running, on this machine's ALSA sequencer?");
        waitFor("korvel asked for the identity and read palette slots 64-121", answer,
                [&] { return push.identityRequests() >= 1 && push.paletteReads() >= 58; });
        waitFor("korvel installed its interface colours and applied the palette", answer, [&] {
            return push.reapplies() >= 1 && push.shown(rawValue(UIColor::green)).rgb == rgb(UIColor::green);
        });
        waitFor("korvel's \"Push3 MCU\" ports are there", firstContact, [&] { return sim_.logicFound(); });
        waitFor("korvel's \"Push3 MCU\" completed the Mackie Control handshake", answer,
                [&] { return host.connected(); });

        waitFor("the eight lower display buttons lit for the named tracks", answer, [&] {
            for (int i = 0; i < 8; ++i) {
                const auto led = push.button(PushControl::screenBottomCC(i));
                if (!led || led->value == 0) return false;
            }
            return true;
        });
        waitFor("the Mix button lit full and the pads lit for the note layout", answer, [&] {
            const auto mix = push.button(rawValue(PushButton::mix));
            int lit = 0;
            for (int i = 0; i < 64; ++i)
                lit += push.pad(i).index != 0;
            return mix && mix->value == rawValue(WhiteLevel::full) && lit > 0;
        });
        waitFor("Play shows dim green while Logic is stopped", answer, [&] {
            const auto play = push.button(rawValue(PushButton::play));
            return play && play->value == rawValue(UIColor::greenDim);
        });

        sim_.button(PushButton::play, true);
        sim_.button(PushButton::play, false);
        waitFor("Play on the Push started Logic, and its Play LED came back green", answer, [&] {
            const auto play = push.button(rawValue(PushButton::play));
            return host.playing() && play && play->value == rawValue(UIColor::green);
        });

        playPad();
        turnEncoder();

        int live = 0;
        for (const auto& r : sim_.received())
            live += r.origin == Simulator::Origin::livePort;
        check("nothing was sent to the Push's Live Port", live == 0);
        out_ << fmt::format("tour: passed, {} checks\n", checks_) << std::flush;
    }

private:
    void playPad() {
        const auto start = Clock::now();
        sim_.pad(2, 1, 100);
        std::optional<std::uint8_t> played;
        waitFor("a pad played a note on \"Push 3 Keys\"", answer, [&] {
            for (const auto& m : since(start, Simulator::Origin::keys))
                if (const auto* on = m.as<MIDIMessage::NoteOn>()) played = on->note;
            return played.has_value();
        });
        const auto release = Clock::now();
        sim_.pad(2, 1, 0);
        waitFor(fmt::format("letting go of the pad ended note {}", *played), answer, [&] {
            for (const auto& m : since(release, Simulator::Origin::keys))
                if (const auto* off = m.as<MIDIMessage::NoteOff>(); off && off->note == *played) return true;
            return false;
        });
    }

    void turnEncoder() {
        const auto start = Clock::now();
        const std::uint16_t before = sim_.host().fader(0);
        sim_.turn(PushEncoder::track1, 3);
        const std::uint8_t touch = MCUModel::faderTouch(0);
        std::optional<std::uint16_t> moved;
        waitFor("the first track encoder touched strip 1's fader, moved it and let it go", answer, [&] {
            // In this order: touch, pitch bend on the strip's channel, release.
            int step = 0;
            for (const auto& m : since(start, Simulator::Origin::mcu)) {
                if (const auto* on = m.as<MIDIMessage::NoteOn>(); on && on->note == touch && step == 0)
                    step = 1;
                if (const auto* bend = m.as<MIDIMessage::PitchBend>();
                    bend && bend->channel == 0 && step >= 1) {
                    moved = bend->value;
                    step = 2;
                }
                if (const auto* off = m.as<MIDIMessage::NoteOff>(); off && off->note == touch && step == 2)
                    return true;
            }
            return false;
        });
        check(fmt::format("the fader moved up ({} -> {}) and Logic kept it there", before, *moved),
              *moved > before && sim_.host().fader(0) == *moved && !sim_.host().touched(0));
    }

    Simulator& sim_;
    std::ostream& out_;
    int checks_ = 0;
};

} // namespace

std::vector<std::string> scenarioNames() {
    return {"tour"};
}

int runScenario(const std::string& name, Simulator& simulator, std::ostream& out) {
    if (name != "tour") {
        out << fmt::format("korvel-simulator: no scenario \"{}\" (known: tour)\n", name);
        return 2;
    }
    try {
        Tour(simulator, out).run();
        return 0;
    } catch (const Failure& failure) {
        out << "FAIL  " << failure.what << "\n";
        out << "--- the simulator's log\n";
        for (const std::string& line : simulator.log())
            out << "  " << line << "\n";
        out << std::flush;
        return 1;
    }
}

} // namespace korvel::simulator
