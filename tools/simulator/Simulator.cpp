#include "tools/simulator/Simulator.h"

#include "io/midi/ALSAMIDIService.h"

#include <algorithm>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

namespace korvel::simulator {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view mcuPortName = "Push3 MCU";
constexpr std::string_view keysPortName = "Push 3 Keys";
constexpr std::string_view commandsPortName = "Push 3 Commands";
constexpr auto searchInterval = 500ms;
constexpr auto tickInterval = 100ms;
constexpr auto tapLength = 150ms;      // how long a key holds a pad or a button down
constexpr auto touchAfterTurn = 300ms; // an encoder is let go this long after its last turn
constexpr std::size_t logLines = 200;
constexpr std::size_t receivedLimit = 200000;

std::string describe(const MIDIMessage& m) {
    if (const auto* on = m.as<MIDIMessage::NoteOn>())
        return fmt::format("note on {} velocity {} (channel {})", on->note, on->velocity, on->channel + 1);
    if (const auto* off = m.as<MIDIMessage::NoteOff>())
        return fmt::format("note off {} (channel {})", off->note, off->channel + 1);
    if (const auto* cc = m.as<MIDIMessage::ControlChange>())
        return fmt::format("controller {} value {} (channel {})", cc->controller, cc->value, cc->channel + 1);
    if (const auto* bend = m.as<MIDIMessage::PitchBend>())
        return fmt::format("pitch bend {} (channel {})", bend->value, bend->channel + 1);
    return m.hexString();
}

} // namespace

Simulator::Simulator(PortNames names) : names_(names) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
    push_ = std::make_unique<MIDIClient>(std::make_shared<ALSAMIDIService>(), "Push 3 simulator");
    logic_ = std::make_unique<MIDIClient>(std::make_shared<ALSAMIDIService>(), "Logic simulator");
    if (push_->client() == 0 || logic_->client() == 0) return;

    // Live first: a device's numbered ports count in the order it lists them.
    const bool card = names_ == PortNames::card;
    const std::string live = card ? "Ableton Push 3 MIDI 1" : "Ableton Push 3 Live Port";
    const std::string user = userPortName();
    liveSource_ = push_->createVirtualSource(live, 0, "Ableton Push 3", "Ableton AG");
    liveDest_ = push_->createVirtualDestination(live, 0, "Ableton Push 3", receiver(Origin::livePort));
    userSource_ = push_->createVirtualSource(user, 0, "Ableton Push 3", "Ableton AG");
    userDest_ = push_->createVirtualDestination(user, 0, "Ableton Push 3", receiver(Origin::userPort));
}

Simulator::~Simulator() {
    // The clients go first, so that no MIDI thread writes to the pipe once it is closed.
    push_.reset();
    logic_.reset();
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
}

bool Simulator::ready() const {
    return userSource_ != 0 && userDest_ != 0 && liveSource_ != 0 && liveDest_ != 0 && logic_->client() != 0;
}

std::string Simulator::userPortName() const {
    return names_ == PortNames::card ? "Ableton Push 3 MIDI 2" : "Ableton Push 3 User Port";
}

MIDIClient::Handler Simulator::receiver(Origin origin) {
    std::weak_ptr<Inbox> weak = inbox_;
    const int wake = wakeWrite_;
    return [weak, wake, origin](std::vector<MIDIMessage> messages) {
        auto inbox = weak.lock();
        if (!inbox) return;
        {
            std::lock_guard guard(inbox->lock);
            inbox->batches.emplace_back(origin, std::move(messages));
        }
        const char byte = 1;
        [[maybe_unused]] const auto written = write(wake, &byte, 1); // a full pipe is awake already
    };
}

void Simulator::note(std::string line) {
    if (onLog) onLog(line);
    log_.push_back(std::move(line));
    while (log_.size() > logLines)
        log_.pop_front();
}

bool Simulator::held(PushButton b) const {
    return std::ranges::find(held_, b) != held_.end();
}

bool Simulator::pump(std::chrono::milliseconds wait) {
    if (wakeRead_ >= 0) {
        pollfd fd{wakeRead_, POLLIN, 0};
        poll(&fd, 1, static_cast<int>(wait.count()));
        char drain[256];
        while (read(wakeRead_, drain, sizeof drain) > 0) {
        }
    }
    std::vector<std::pair<Origin, std::vector<MIDIMessage>>> batches;
    {
        std::lock_guard guard(inbox_->lock);
        batches.swap(inbox_->batches);
    }
    const auto now = Clock::now();
    bool changed = !batches.empty();
    for (const auto& [origin, messages] : batches)
        for (const MIDIMessage& m : messages)
            handle(origin, m, now);

    if (now - lastSearch_ >= searchInterval) {
        lastSearch_ = now;
        findLogic();
    }
    if (now - lastTick_ >= tickInterval) {
        lastTick_ = now;
        const auto out = host_.tick(now);
        if (!out.empty()) {
            sendToKorvel(out);
            changed = true;
        }
    }
    if (!later_.empty()) {
        releaseDue(now);
        changed = true;
    }
    if (received_.size() > receivedLimit)
        received_.erase(received_.begin(), received_.begin() + receivedLimit / 2);
    return changed;
}

void Simulator::findLogic() {
    const auto mcu = logic_->source(mcuPortName);
    if (!mcu) {
        if (mcuSource_ != 0) note("korvel's Logic ports are gone; waiting for them to come back");
        mcuSource_ = mcuDest_ = keysSource_ = commandsSource_ = 0;
        return;
    }
    if (*mcu != mcuSource_) {
        for (MIDIRef port : logicPorts_)
            logic_->disconnect(port);
        logicPorts_.clear();
        mcuSource_ = *mcu;
        mcuDest_ = logic_->destination(mcuPortName).value_or(0);
        keysSource_ = commandsSource_ = 0;
        logicPorts_.push_back(logic_->connect(mcuSource_, receiver(Origin::mcu)));
        note("found korvel's \"Push3 MCU\"; asking the surface who it is");
        sendToKorvel(host_.hello());
    }
    if (keysSource_ == 0) {
        if (const auto keys = logic_->source(keysPortName)) {
            keysSource_ = *keys;
            logicPorts_.push_back(logic_->connect(keysSource_, receiver(Origin::keys)));
        }
    }
    if (commandsSource_ == 0) {
        if (const auto commands = logic_->source(commandsPortName)) {
            commandsSource_ = *commands;
            logicPorts_.push_back(logic_->connect(commandsSource_, receiver(Origin::commands)));
        }
    }
}

void Simulator::handle(Origin origin, const MIDIMessage& message, Clock::time_point now) {
    if (message.as<MIDIMessage::Realtime>()) return;
    received_.push_back({origin, message, now});
    switch (origin) {
    case Origin::userPort: {
        const PushMIDIMode before = panel_.mode();
        auto result = panel_.handle(message);
        for (const Bytes& reply : result.replies)
            sendToPush(reply);
        if (result.note) note("push: " + *result.note);
        if (before != panel_.mode() && panel_.mode() == PushMIDIMode::live)
            note("push: back in Live mode: controls now play the Live Port");
        break;
    }
    case Origin::livePort: note("push: korvel wrote to the Live Port: " + message.hexString()); break;
    case Origin::mcu: {
        auto result = host_.handle(message);
        if (!result.replies.empty()) sendToKorvel(result.replies);
        if (result.note) note("logic: " + *result.note);
        break;
    }
    case Origin::keys: note("Push 3 Keys: " + describe(message)); break;
    case Origin::commands: note("Push 3 Commands: " + describe(message)); break;
    }
}

void Simulator::sendToKorvel(const std::vector<MIDIMessage>& messages) {
    if (mcuDest_ != 0) logic_->send(messages, mcuDest_);
}

void Simulator::sendToPush(const Bytes& bytes) {
    push_->emit(bytes, userSource_);
}

void Simulator::emitFromPush(const MIDIMessage& message) {
    // Only in User mode does the Push play its User Port.
    const bool user = panel_.mode() != PushMIDIMode::live;
    push_->emit(message.bytes(), user ? userSource_ : liveSource_);
}

void Simulator::releaseDue(Clock::time_point now) {
    std::vector<Pending> due;
    std::erase_if(later_, [&](Pending& p) {
        if (p.due > now) return false;
        due.push_back(std::move(p));
        return true;
    });
    for (const Pending& p : due)
        for (const MIDIMessage& m : p.messages)
            emitFromPush(m);
}

void Simulator::pad(int column, int row, std::uint8_t velocity) {
    const std::uint8_t n = PushControl::padNote(column, row);
    emitFromPush(velocity > 0 ? MIDIMessage::noteOn(0, n, velocity) : MIDIMessage::noteOff(0, n, 0));
}

void Simulator::button(PushButton b, bool pressed) {
    emitFromPush(MIDIMessage::controlChange(0, rawValue(b), pressed ? 127 : 0));
}

void Simulator::screenButton(bool top, int index, bool pressed) {
    const std::uint8_t cc = top ? PushControl::screenTopCC(index) : PushControl::screenBottomCC(index);
    emitFromPush(MIDIMessage::controlChange(0, cc, pressed ? 127 : 0));
}

void Simulator::scene(int index, bool pressed) {
    emitFromPush(MIDIMessage::controlChange(0, PushControl::sceneCC(index), pressed ? 127 : 0));
}

void Simulator::turn(PushEncoder encoder, int delta) {
    const auto release = MIDIMessage::noteOff(0, touchNote(encoder), 0);
    // A turn while the encoder is still touched only moves the release on.
    const auto pending = std::ranges::find_if(
        later_, [&](const Pending& p) { return p.messages.size() == 1 && p.messages.front() == release; });
    if (pending == later_.end()) emitFromPush(MIDIMessage::noteOn(0, touchNote(encoder), 127));
    const int clamped = std::clamp(delta, -63, 63);
    emitFromPush(MIDIMessage::controlChange(0, rawValue(encoder), static_cast<std::uint8_t>(clamped & 0x7F)));
    if (pending != later_.end()) {
        pending->due = Clock::now() + touchAfterTurn;
    } else {
        later_.push_back({Clock::now() + touchAfterTurn, {release}});
    }
}

void Simulator::act(const KeyAction::Value& action) {
    const auto now = Clock::now();
    auto tap = [&](MIDIMessage down, MIDIMessage up) {
        emitFromPush(down);
        later_.push_back({now + tapLength, {std::move(up)}});
    };
    auto cc = [](std::uint8_t number, bool on) {
        return MIDIMessage::controlChange(0, number, on ? 127 : 0);
    };
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, KeyAction::Pad>) {
                const std::uint8_t n = PushControl::padNote(a.column, padRow(a.row, upperHalf_));
                tap(MIDIMessage::noteOn(0, n, 100), MIDIMessage::noteOff(0, n, 0));
            } else if constexpr (std::is_same_v<A, KeyAction::Scene>) {
                const std::uint8_t n = PushControl::sceneCC(7 - padRow(a.row, upperHalf_));
                tap(cc(n, true), cc(n, false));
            } else if constexpr (std::is_same_v<A, KeyAction::Turn>) {
                turn(a.encoder, a.delta);
            } else if constexpr (std::is_same_v<A, KeyAction::Press>) {
                tap(cc(rawValue(a.button), true), cc(rawValue(a.button), false));
            } else if constexpr (std::is_same_v<A, KeyAction::Hold>) {
                const bool down = !held(a.button);
                if (down) {
                    held_.push_back(a.button);
                } else {
                    std::erase(held_, a.button);
                }
                button(a.button, down);
            } else if constexpr (std::is_same_v<A, KeyAction::ScreenTop>) {
                const std::uint8_t n = PushControl::screenTopCC(a.index);
                tap(cc(n, true), cc(n, false));
            } else if constexpr (std::is_same_v<A, KeyAction::ScreenBottom>) {
                const std::uint8_t n = PushControl::screenBottomCC(a.index);
                tap(cc(n, true), cc(n, false));
            } else if constexpr (std::is_same_v<A, KeyAction::SwitchHalf>) {
                upperHalf_ = !upperHalf_;
            }
        },
        action);
}

} // namespace korvel::simulator
