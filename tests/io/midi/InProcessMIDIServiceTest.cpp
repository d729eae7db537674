// The in-process service's own promises to the tests that play other applications with it.

#include "io/midi/InProcessMIDIService.h"

#include "io/midi/MIDIClient.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(InProcessMIDIServiceTest, ASimulatedPushNamesItsPortsEitherWay) {
    struct Case {
        InProcessMIDIService::PushPortNaming naming;
        const char* live;
        const char* user;
    } cases[] = {
        {InProcessMIDIService::PushPortNaming::jackNames, "Ableton Push 3 Live Port",
         "Ableton Push 3 User Port"},
        {InProcessMIDIService::PushPortNaming::numbered, "Ableton Push 3 MIDI 1", "Ableton Push 3 MIDI 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        auto service = std::make_shared<InProcessMIDIService>();
        MIDIClient client(service, "korvel");
        const auto push = service->createPush(c.naming);
        EXPECT_EQ(client.sources(), (std::vector<MIDIRef>{push.liveSource, push.userSource}));
        EXPECT_EQ(client.destinations(), (std::vector<MIDIRef>{push.liveDestination, push.userDestination}));
        EXPECT_EQ(client.source(c.live), push.liveSource);
        EXPECT_EQ(client.source(c.user), push.userSource);
        EXPECT_EQ(client.destination(c.user), push.userDestination);
    }
}

TEST(InProcessMIDIServiceTest, OfflineAndRemovedEndpointsNeitherDeliverNorRecord) {
    auto service = std::make_shared<InProcessMIDIService>();
    MIDIClient client(service, "korvel");
    const auto push = service->createPush();
    int handled = 0;
    client.connect(push.userSource, [&](std::vector<MIDIMessage>) { ++handled; });

    service->setOffline(push.userSource, true);
    service->setOffline(push.userDestination, true);
    service->emitFrom(push.userSource, Bytes{0x90, 0x3C, 0x7F});
    client.send(Bytes{0x90, 0x3C, 0x7F}, push.userDestination);
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(service->receivedPackets(push.userDestination).empty());

    service->setOffline(push.userSource, false);
    service->emitFrom(push.userSource, Bytes{0x90, 0x3C, 0x7F});
    EXPECT_EQ(handled, 1);

    service->remove(push.userSource);
    service->emitFrom(push.userSource, Bytes{0x90, 0x3C, 0x7F});
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(client.source("Ableton Push 3 User Port"), std::nullopt);
}

TEST(InProcessMIDIServiceTest, WhatKorvelEmitsCanBeReadBackAsBytesOrMessages) {
    auto service = std::make_shared<InProcessMIDIService>();
    MIDIClient client(service, "korvel");
    client.createVirtualSource("Push3 MCU", 905001, "Mackie Control", "Mackie");
    const std::optional<MIDIRef> mcu = service->findSource("Push3 MCU");
    ASSERT_TRUE(mcu);

    client.emit(std::vector<MIDIMessage>{MIDIMessage::noteOn(0, 0x18, 0x7F), MIDIMessage::noteOn(0, 0x18, 0)},
                *mcu);
    EXPECT_EQ(service->received(*mcu), (Bytes{0x90, 0x18, 0x7F, 0x90, 0x18, 0x00}));
    EXPECT_EQ(service->receivedMessages(*mcu), (std::vector<MIDIMessage>{MIDIMessage::noteOn(0, 0x18, 0x7F),
                                                                         MIDIMessage::noteOff(0, 0x18, 0)}));
    service->clearReceived(*mcu);
    EXPECT_TRUE(service->received(*mcu).empty());

    // A reader that keeps its place gets each packet once, across a clear too.
    std::size_t seen = 0;
    const auto emit = [&](std::uint8_t note) { client.emit({MIDIMessage::noteOn(0, note, 1)}, *mcu); };
    emit(1);
    EXPECT_EQ(service->receivedPacketsAfter(*mcu, seen), (std::vector<Bytes>{{0x90, 1, 1}}));
    EXPECT_EQ(service->receivedPacketsAfter(*mcu, seen), std::vector<Bytes>{});
    emit(2);
    service->clearReceived(*mcu);
    emit(3);
    emit(4);
    EXPECT_EQ(service->receivedPacketsAfter(*mcu, seen), (std::vector<Bytes>{{0x90, 3, 1}, {0x90, 4, 1}}));

    // The count of packets kept moves with every packet, and a clear does not take it back.
    const std::size_t kept = service->packetsKept();
    service->clearReceived(*mcu);
    EXPECT_EQ(service->packetsKept(), kept);
    emit(5);
    EXPECT_EQ(service->packetsKept(), kept + 1);
}

TEST(InProcessMIDIServiceTest, AHandlerMayCallBackIntoTheServiceWhileItRuns) {
    // A receiver that answers at once (as the emulated surfaces do) must not deadlock.
    auto service = std::make_shared<InProcessMIDIService>();
    MIDIClient client(service, "korvel");
    const MIDIRef reply = client.createVirtualSource("Push3 MCU", 905001, "Mackie Control", "Mackie");
    const MIDIRef destination = client.createVirtualDestination(
        "Push3 MCU", 905002, "Mackie Control",
        [&](std::vector<MIDIMessage> messages) { client.emit(messages, reply); });
    service->sendTo(destination, Bytes{0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7});
    EXPECT_EQ(service->received(reply), (Bytes{0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7}));
}

} // namespace
} // namespace korvel
