// Logic's ports over the real ALSA service on a stand-in sequencer that refuses one of them: the
// refusal is logged, the other ports are made and work, and the announce timer runs on without
// the port it announces on.

#include "app/logic/LogicIO.h"
#include "app/runtime/ManualWorkQueue.h"
#include "io/midi/ALSAMIDIService.h"
#include "io/midi/MIDIClient.h"
#include "tests/io/midi/CaptureStderr.h"
#include "tests/io/midi/FakeALSASequencer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::UnorderedElementsAre;
using testing::FakeSequencerState;

constexpr int lpSource = 3, lpDestination = 4; // the fixed ports of unique ids 905003 and 905004

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(text.substr(at, end - at));
    return out;
}

TEST(LogicPortFaultTest, ARefusedPortIsLoggedAndTheOthersWork) {
    auto state = std::make_shared<FakeSequencerState>();
    state->refusePortNamed = "Push3 MCU";
    auto service = std::make_shared<ALSAMIDIService>(std::make_unique<testing::FakeALSASequencer>(state),
                                                     ALSAMIDIService::Options{.inputThread = false});
    MIDIClient client(service, "korvel");
    ManualWorkQueue queue;
    std::shared_ptr<LogicIO> logic = LogicIO::create(client, queue);
    std::vector<std::vector<LaunchpadModel::Change>> lpCalls;
    logic->onLaunchpadChanges = [&](const auto& changes) { lpCalls.push_back(changes); };

    const std::vector<std::string> log = lines(testing::captureStderr([&] { logic->start(); }));
    ASSERT_EQ(log.size(), 3u);
    // Source and destination: one line each.
    const std::string refused = "WARN  MIDI: cannot create the port \"Push3 MCU\": Operation not permitted";
    EXPECT_THAT(log[0], EndsWith(refused));
    EXPECT_THAT(log[1], EndsWith(refused));
    EXPECT_THAT(log[2], EndsWith("INFO  virtual ports created: Push3 MCU, LPProMK3 DAW, Push 3 Keys, "
                                 "Push 3 Commands, Push 3 Clock"));
    std::vector<std::string> made;
    for (const auto& [number, port] : state->clients.at(state->ourClient).ports)
        if (number != 0) made.push_back(port.name);
    EXPECT_THAT(made, UnorderedElementsAre("LPProMK3 DAW", "LPProMK3 DAW", "Push 3 Keys", "Push 3 Commands",
                                           "Push 3 Clock"));
    EXPECT_EQ(logic->mcuSrc(), 0u);

    // The announcements have nowhere to go: nothing is sent, nothing breaks.
    const std::string quiet = testing::captureStderr([&] {
        for (int i = 0; i < 120; ++i) {
            queue.advance(100ms);
            queue.runPending();
        }
    });
    EXPECT_EQ(quiet, "");
    EXPECT_TRUE(state->sent.empty());

    // The Launchpad still answers Logic's layout query and reports its LEDs.
    snd_seq_event_t query;
    snd_seq_ev_clear(&query);
    query.type = SND_SEQ_EVENT_SYSEX;
    query.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
    state->deliver(130, 0, lpDestination, query, {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0xF7});
    snd_seq_event_t led;
    snd_seq_ev_clear(&led);
    snd_seq_ev_set_noteon(&led, 0, 11, 5);
    state->deliver(130, 0, lpDestination, led);
    service->readInput();
    queue.runPending();
    ASSERT_EQ(state->sent.size(), 1u);
    EXPECT_EQ(state->sent[0].event.source.port, lpSource);
    EXPECT_THAT(state->sent[0].data, ElementsAre(0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x00, 0x00, 0x00, 0xF7));
    EXPECT_EQ(lpCalls.size(), 1u);
}

} // namespace
} // namespace korvel
