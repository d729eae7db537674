#include "tools/simulator/MackieHost.h"

#include "core/logic/MCUButton.h"
#include "core/logic/MCUModel.h"

#include <gtest/gtest.h>

namespace korvel::simulator {
namespace {

using namespace std::chrono_literals;

// korvel's own surface model stands on the other end, so the two sides must agree on the bytes.
struct Link {
    MackieHost host;
    MCUModel surface;
    std::vector<MIDIMessage> fromSurface;

    void toSurface(const std::vector<MIDIMessage>& messages) {
        for (const MIDIMessage& m : messages) {
            for (const Bytes& reply : surface.handle(m, MCUModel::Clock::now()).replies)
                fromSurface.push_back(MIDIMessage::sysex(reply));
        }
    }
    /// Delivers what the surface sent to the host and the host's answers back, until quiet.
    void settle() {
        while (!fromSurface.empty()) {
            auto pending = std::move(fromSurface);
            fromSurface.clear();
            for (const MIDIMessage& m : pending)
                toSurface(host.handle(m).replies);
        }
    }
    void connect() {
        toSurface(host.hello());
        settle();
    }
};

TEST(MackieHost, HandshakeWithTheSurfaceThenTheTracksAreOnItsLCD) {
    Link link;
    link.connect();
    EXPECT_TRUE(link.surface.connected());
    EXPECT_TRUE(link.host.connected());
    EXPECT_EQ(link.host.queriesAnswered(), 1);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(link.surface.lcdText(s, false), link.host.track(s).name);
        EXPECT_EQ(link.surface.faders()[static_cast<std::size_t>(s)], link.host.track(s).fader);
    }
    // The cells must stay cells: a filled separator would make the surface read one message.
    EXPECT_FALSE(link.surface.lineIsMessage(false));
    EXPECT_FALSE(link.surface.lineIsMessage(true));
    EXPECT_FALSE(link.surface.timeIsSMPTE());
    EXPECT_EQ(link.surface.positionDisplay(), "\u2007\u2007Bar 1 \u00B7 1");
}

TEST(MackieHost, TheReplyCarriesTheSurfaceSerialAndTheChallengeAnswer) {
    MackieHost host;
    const Bytes query(MCUModel::hostConnectionQuery.begin(), MCUModel::hostConnectionQuery.end());
    const auto result = host.handle(MIDIMessage::sysex(query));
    ASSERT_EQ(result.replies.size(), 1u);
    const auto* reply = result.replies[0].as<MIDIMessage::Sysex>();
    ASSERT_TRUE(reply);
    const auto answer = MackieHost::challengeResponse({query[13], query[14], query[15], query[16]});
    Bytes expected{0xF0, 0x00, 0x00, 0x66, 0x14, 0x02};
    expected.insert(expected.end(), query.begin() + 6, query.begin() + 13);
    expected.insert(expected.end(), answer.begin(), answer.end());
    expected.push_back(0xF7);
    EXPECT_EQ(reply->bytes, expected);
    EXPECT_FALSE(host.connected()); // only the surface's confirmation completes it
}

TEST(MackieHost, FadersFollowOnlyWhileTouchedAndStayWhereReleased) {
    struct Step {
        MIDIMessage in;
        std::uint16_t expectedFader;
        std::optional<std::uint16_t> echoed; // the pitch bend the host sends back
    };
    MackieHost host;
    const std::uint16_t start = host.fader(2);
    const Step steps[] = {
        {MIDIMessage::pitchBend(2, 1000), start, start}, // untouched: put back
        {MIDIMessage::noteOn(0, MCUModel::faderTouch(2), 127), start, std::nullopt},
        {MIDIMessage::pitchBend(2, 15000), 15000, 15000}, // touched: follows
        {MIDIMessage::pitchBend(2, 16000), 16000, 16000},
        {MIDIMessage::noteOff(0, MCUModel::faderTouch(2), 0), 16000, 16000}, // released: stays
        {MIDIMessage::pitchBend(2, 3000), 16000, 16000},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto result = host.handle(steps[i].in);
        EXPECT_EQ(host.fader(2), steps[i].expectedFader) << "step " << i;
        std::optional<std::uint16_t> echoed;
        for (const MIDIMessage& m : result.replies)
            if (const auto* bend = m.as<MIDIMessage::PitchBend>(); bend && bend->channel == 2)
                echoed = bend->value;
        EXPECT_EQ(echoed, steps[i].echoed) << "step " << i;
    }
}

TEST(MackieHost, MasterFaderUsesChannel9) {
    MackieHost host;
    host.handle(MIDIMessage::noteOn(0, MCUModel::faderTouch(8), 127));
    host.handle(MIDIMessage::pitchBend(8, 9000));
    EXPECT_EQ(host.fader(MackieHost::master), 9000);
    EXPECT_NE(host.fader(0), 9000);
}

TEST(MackieHost, LevelTextFitsACellForEveryPosition) {
    for (int v = 0; v <= 16383; ++v)
        ASSERT_LE(MackieHost::levelText(static_cast<std::uint16_t>(v)).size(), 6u) << v;
    EXPECT_EQ(MackieHost::levelText(0), "-inf");
    EXPECT_EQ(MackieHost::levelText(16383), "6.0dB");
}

TEST(MackieHost, PressesActLikeADAW) {
    Link link;
    link.connect();
    auto press = [&](std::uint8_t note) {
        link.toSurface(link.host.handle(MIDIMessage::noteOn(0, note, 127)).replies);
        link.toSurface(link.host.handle(MIDIMessage::noteOff(0, note, 0)).replies);
    };
    press(MCUModel::select(2));
    press(MCUModel::select(5));
    EXPECT_FALSE(link.surface.selected(2));
    EXPECT_TRUE(link.surface.selected(5));

    press(static_cast<std::uint8_t>(MCUModel::Button::play));
    EXPECT_TRUE(link.surface.isPlaying());
    press(static_cast<std::uint8_t>(MCUModel::Button::stop));
    EXPECT_FALSE(link.surface.isPlaying());

    press(MCUModel::mute(1));
    EXPECT_EQ(link.surface.led(MCUModel::mute(1)), 127);

    // The time-display switch the surface uses to probe: it answers on the mode LEDs.
    press(static_cast<std::uint8_t>(MCUModel::Button::smpteBeats));
    EXPECT_TRUE(link.surface.timeIsSMPTE());
    press(static_cast<std::uint8_t>(MCUModel::Button::smpteBeats));
    EXPECT_FALSE(link.surface.timeIsSMPTE());
}

TEST(MackieHost, BankingShowsTheNextEightTracksAndStopsAtTheEnds) {
    Link link;
    link.connect();
    const auto bankRight = static_cast<std::uint8_t>(MCUModel::Button::bankRight);
    for (int i = 0; i < 3; ++i)
        link.toSurface(link.host.handle(MIDIMessage::noteOn(0, bankRight, 127)).replies);
    EXPECT_EQ(link.host.bank(), 8);
    EXPECT_EQ(link.surface.lcdText(0, false), "Perc");
    const auto channelLeft = static_cast<std::uint8_t>(MCUModel::Button::channelLeft);
    link.toSurface(link.host.handle(MIDIMessage::noteOn(0, channelLeft, 127)).replies);
    EXPECT_EQ(link.host.bank(), 7);
    EXPECT_EQ(link.surface.lcdText(0, false), "FX Bus");
}

TEST(MackieHost, MetersAndTimeRunOnlyWhilePlayingAndAStoppedHostStillSpeaks) {
    Link link;
    link.connect();
    const auto t0 = MackieHost::TimePoint{} + 100s;
    auto meterMessages = [](const std::vector<MIDIMessage>& out) {
        return std::count_if(out.begin(), out.end(),
                             [](const MIDIMessage& m) { return m.as<MIDIMessage::ChannelPressure>(); });
    };
    EXPECT_EQ(meterMessages(link.host.tick(t0)), 0);
    EXPECT_TRUE(link.host.tick(t0 + 1s).empty());
    EXPECT_FALSE(link.host.tick(t0 + 4s).empty()); // the keep-alive

    link.host.handle(MIDIMessage::noteOn(0, static_cast<std::uint8_t>(MCUModel::Button::play), 127));
    const auto t1 = t0 + 10s;
    link.toSurface(link.host.tick(t1));
    EXPECT_EQ(link.host.beat(), 1);
    const auto out = link.host.tick(t1 + 600ms);
    EXPECT_EQ(meterMessages(out), 8);
    link.toSurface(out);
    EXPECT_EQ(link.host.beat(), 2);
    EXPECT_EQ(link.surface.positionDisplay(), "\u2007\u2007Bar 1 \u00B7 2");
    EXPECT_GT(link.surface.meters()[0], 0);
}

} // namespace
} // namespace korvel::simulator
