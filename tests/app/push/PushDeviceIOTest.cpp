#include "app/push/PushDeviceIO.h"

#include "tests/app/support/SimulatedPush.h"
#include "app/runtime/ManualWorkQueue.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using M = MIDIMessage;
using testing::SimulatedPush;

// The display loop as the link sees it: the calls are what matters here.
struct RecordingDisplay : PushDisplay {
    void open() override {
        ++opens;
        wanted = true;
    }
    bool isOpen() const override { return transportOpen; }
    void setWantOpen(bool w) override { wanted = w; }
    void showBlackAndClose() override {
        blackAndClosed = true;
        wanted = false;
    }
    int opens = 0;
    bool wanted = false;
    bool transportOpen = false;
    bool blackAndClosed = false;
};

Bytes inquiry() {
    return Bytes(PushSysex::universalDeviceInquiry.begin(), PushSysex::universalDeviceInquiry.end());
}

// A frame with the given pads and buttons set, every other LED off or not named.
LEDFrame frameOf(std::initializer_list<std::pair<std::size_t, LEDFrame::Light>> pads,
                 std::initializer_list<std::pair<std::uint8_t, LEDFrame::Light>> buttons = {}) {
    LEDFrame frame;
    for (const auto& [pad, light] : pads)
        frame.setPad(pad, light);
    for (const auto& [cc, light] : buttons)
        frame.setButton(cc, light);
    return frame;
}

std::size_t countSysex(const std::vector<M>& messages, const Bytes& bytes) {
    return std::count(messages.begin(), messages.end(), M::sysex(bytes));
}
std::size_t countCommand(const std::vector<M>& messages, std::uint8_t command) {
    return std::count_if(messages.begin(), messages.end(), [&](const M& m) {
        const auto* s = m.as<M::Sysex>();
        const auto parsed = s ? PushSysex::parse(s->bytes) : std::nullopt;
        return parsed && parsed->command == command;
    });
}

class PushDeviceIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        device->onEvent = [this](const PushEvent& e) { events.push_back(e); };
        device->onConnected = [this] {
            ++connects;
            // The bridge's reaction runs before the post-connect set-up: nothing of it has gone out yet.
            installedAtConnect = countCommand(push->pump(), 0x03);
        };
        device->onDisconnected = [this] { ++disconnects; };
        device->onSysex = [this](const Bytes& b) { otherSysex.push_back(b); };
    }
    // Lets virtual time pass in steps, with the simulated Push answering after each.
    void run(Duration total, Duration step = 100ms) {
        for (Duration t{}; t < total; t += step) {
            queue.advance(step);
            push->pump();
            queue.runPending();
        }
    }

    std::shared_ptr<InProcessMIDIService> service = std::make_shared<InProcessMIDIService>();
    MIDIClient client{service, "korvel"};
    ManualWorkQueue queue;
    RecordingDisplay display;
    std::shared_ptr<PushDeviceIO> device = PushDeviceIO::create(client, queue, &display);
    std::unique_ptr<SimulatedPush> push = std::make_unique<SimulatedPush>(*service);
    std::vector<PushEvent> events;
    std::vector<Bytes> otherSysex;
    int connects = 0, disconnects = 0;
    std::size_t installedAtConnect = 99;
};

TEST_F(PushDeviceIOTest, ConnectsSwitchesToUserModeIdentifiesAndSetsUp) {
    device->start();
    queue.runPending();
    ASSERT_TRUE(device->isConnected());
    EXPECT_EQ(device->source(), push->ports().userSource);
    EXPECT_EQ(device->dest(), push->ports().userDestination);
    EXPECT_EQ(device->liveDest(), push->ports().liveDestination);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(installedAtConnect, 0u);
    EXPECT_TRUE(display.wanted);

    const auto& sent = push->all();
    ASSERT_GE(sent.size(), 60u);
    EXPECT_EQ(sent[0], M::sysex(PushSysex::setMIDIMode(PushMIDIMode::user)));
    EXPECT_EQ(sent[1], M::sysex(inquiry()));
    for (int i = 0; i < 58; ++i)
        EXPECT_EQ(sent[2 + i], M::sysex(PushSysex::getPaletteEntry(64 + i)));
    EXPECT_EQ(push->mode(), PushMIDIMode::user);

    queue.runPending(); // the replies
    ASSERT_TRUE(device->identity());
    EXPECT_TRUE(device->identity()->isPush3());
    EXPECT_EQ(device->savedPalette().size(), 58u);
    EXPECT_EQ(device->savedPalette().at(70), (PushDeviceIO::SavedEntry{70, 10, 20, 30}));

    const std::size_t before = push->all().size();
    queue.advance(399ms);
    // A frame shown before the set-up, as the bridge's may come, sends no LED ahead of the palette.
    device->show(frameOf({{0, LEDColor{64, LEDColor::Animation::none}}}));
    EXPECT_EQ(push->pump().size(), 0u);
    queue.advance(1ms);
    const auto setup = push->pump();
    EXPECT_EQ(push->all().size(), before + setup.size());
    EXPECT_EQ(countCommand(setup, 0x03), 16u); // the fixed interface colours
    EXPECT_EQ(countSysex(setup, PushSysex::reapplyPalette()), 1u);
    EXPECT_EQ(countSysex(setup, PushSysex::setAftertouchMode(PushAftertouchMode::channel)), 1u);
    EXPECT_EQ(countSysex(setup, PushSysex::setTouchStripConfig(0x68)), 1u);
    EXPECT_EQ(push->pads().size(), 64u); // every pad sent once
}

// The controller answers the set-up event with the user's pad settings: they must follow every
// message of the set-up, its default pad settings above all, to be the ones the Push keeps.
TEST_F(PushDeviceIOTest, TheSetUpEventFollowsTheWholeSetUpOncePerConnection) {
    const Bytes users = PushSysex::setAftertouchMode(PushAftertouchMode::poly);
    const Bytes linksDefault = PushSysex::setAftertouchMode(PushAftertouchMode::channel);
    struct AtSetUp {
        std::size_t pads, defaults, sentBefore;
    };
    std::vector<AtSetUp> setUps;
    device->onSetUp = [&] {
        push->pump();
        setUps.push_back({push->pads().size(), countSysex(push->all(), linksDefault), push->all().size()});
        device->send(users);
    };
    device->start();
    queue.runPending();
    queue.advance(399ms);
    EXPECT_TRUE(setUps.empty());
    queue.advance(1ms);
    ASSERT_EQ(setUps.size(), 1u);
    EXPECT_EQ(setUps[0].pads, 64u);
    EXPECT_EQ(setUps[0].defaults, 1u);
    push->pump();
    EXPECT_EQ(push->all().size(), setUps[0].sentBefore + 1);
    EXPECT_EQ(push->all().back(), M::sysex(users));
    run(3s);
    EXPECT_EQ(setUps.size(), 1u);

    auto replug = [&] {
        push->unplug();
        queue.runPending();
        push = std::make_unique<SimulatedPush>(*service);
        while (!device->isConnected())
            queue.advance(100ms);
    };
    replug();
    run(1s);
    EXPECT_EQ(setUps.size(), 2u);
    // Handed back before its set-up, a connection has none.
    replug();
    device->shutdown();
    run(3s);
    EXPECT_EQ(setUps.size(), 2u);
}

TEST_F(PushDeviceIOTest, FindsTheUserPortUnderTheNumberedNaming) {
    push->unplug();
    SimulatedPush numbered(*service, InProcessMIDIService::PushPortNaming::numbered);
    device->start();
    queue.runPending();
    ASSERT_TRUE(device->isConnected());
    EXPECT_EQ(device->source(), numbered.ports().userSource);
    EXPECT_EQ(device->liveDest(), numbered.ports().liveDestination);
}

TEST_F(PushDeviceIOTest, NeedsBothEndsOfTheUserPort) {
    push->unplug();
    service->createDestination("Ableton Push 3 User Port");
    device->start();
    run(3s);
    EXPECT_FALSE(device->isConnected());
    EXPECT_EQ(connects, 0);
}

TEST_F(PushDeviceIOTest, WithoutAnIdentityReplyAsksThreeMoreTimesThenStops) {
    push->answersIdentity = false;
    device->start();
    std::vector<int> inquirySeconds;
    std::size_t counted = 0;
    for (int second = 0; second <= 15; ++second) {
        queue.runPending();
        push->pump();
        const std::size_t now = countSysex(push->all(), inquiry());
        for (; counted < now; ++counted)
            inquirySeconds.push_back(second);
        queue.advance(1s);
    }
    EXPECT_EQ(inquirySeconds, (std::vector<int>{0, 3, 6, 9}));
    EXPECT_TRUE(device->isConnected());
    EXPECT_FALSE(device->identity());
}

// Idle, the link wakes the queue for nothing: once connected with the identity answered or given
// up on, the poll stops; the Push gone, it searches again every second.
TEST_F(PushDeviceIOTest, OnceConnectedAndIdentifiedTheLinkPollsNoMoreUntilThePushGoes) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "identified" : "no identity reply");
        ManualWorkQueue q;
        std::shared_ptr<InProcessMIDIService> s = std::make_shared<InProcessMIDIService>();
        MIDIClient c{s, "korvel"};
        auto link = PushDeviceIO::create(c, q, nullptr);
        auto simulated = std::make_unique<SimulatedPush>(*s);
        simulated->answersIdentity = answers;
        link->start();
        for (int second = 0; second < 12; ++second) {
            q.runPending();
            simulated->pump();
            q.advance(1s);
        }
        ASSERT_TRUE(link->isConnected());
        EXPECT_EQ(q.pendingCount(), 0u) << "nothing scheduled";

        simulated->unplug();
        q.runPending();
        EXPECT_FALSE(link->isConnected());
        EXPECT_EQ(q.pendingCount(), 1u) << "the poll, searching";
        simulated = std::make_unique<SimulatedPush>(*s);
        q.advance(1s);
        EXPECT_TRUE(link->isConnected());
    }
}

// The Push answers every mode command with the mode it is in; a command lost on the way gets no
// answer and is sent again, a second later, until one is answered or three retries are spent.
TEST_F(PushDeviceIOTest, AnUnansweredUserModeCommandIsSentAgainAtMostThreeTimes) {
    struct Case {
        const char* story;
        int lost;
        std::vector<int> sentAtMs; // after the connection
        bool inUserMode;
    };
    const std::vector<Case> cases = {
        {"answered at once", 0, {0}, true},
        {"one lost", 1, {0, 1000}, true},
        {"three lost: the last retry is answered", 3, {0, 1000, 2000, 3000}, true},
        {"never answered: three retries, then none", 99, {0, 1000, 2000, 3000}, false},
    };
    const M userMode = M::sysex(PushSysex::setMIDIMode(PushMIDIMode::user));
    device->start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        push->unplug();
        queue.runPending();
        push = std::make_unique<SimulatedPush>(*service);
        push->losesModeCommands = c.lost;
        while (!device->isConnected())
            queue.advance(100ms);
        std::vector<int> sentAtMs;
        std::size_t counted = 0;
        for (int ms = 0; ms <= 8000; ms += 100) {
            push->pump();
            for (const std::size_t sent = countSysex(push->all(), userMode.bytes()); counted < sent; ++counted)
                sentAtMs.push_back(ms);
            queue.runPending();
            queue.advance(100ms);
        }
        EXPECT_EQ(sentAtMs, c.sentAtMs);
        EXPECT_EQ(device->inUserMode(), c.inUserMode);
        EXPECT_EQ(push->mode() == PushMIDIMode::user, c.inUserMode);
        EXPECT_EQ(device->modeRetries(), static_cast<int>(c.sentAtMs.size()) - 1);
    }
}

// Another program switching the Push out of User mode shows in the report the Push sends after
// it: korvel takes the Push back, within the same bound of three.
TEST_F(PushDeviceIOTest, AReportOfAnotherModeTakesThePushBackWithinTheBound) {
    device->start();
    run(1s);
    ASSERT_TRUE(device->inUserMode());
    const Bytes userMode = PushSysex::setMIDIMode(PushMIDIMode::user);
    auto sent = [&] {
        push->pump();
        return countSysex(push->all(), userMode);
    };
    std::vector<std::size_t> resent;
    for (PushMIDIMode other : {PushMIDIMode::live, PushMIDIMode::dual, PushMIDIMode::live, PushMIDIMode::live}) {
        const std::size_t before = sent();
        push->play(PushSysex::setMIDIMode(other));
        run(200ms);
        resent.push_back(sent() - before);
    }
    EXPECT_EQ(resent, (std::vector<std::size_t>{1, 1, 1, 0}));
    EXPECT_FALSE(device->inUserMode());
    const std::size_t atTheBound = sent();
    run(5s);
    EXPECT_EQ(sent(), atTheBound);
    EXPECT_TRUE(otherSysex.empty()); // mode reports are the link's own business
}

TEST_F(PushDeviceIOTest, InputBecomesEventsAndSysexIsRouted) {
    device->start();
    run(1s);
    events.clear();
    push->play({0xF8, 0x90, 0x24, 0x64, 0xB0, 0x55, 0x7F, 0xF0, 0x00, 0x21, 0x1D, 0x01, 0x01, 0x38, 0x1A,
                0x01, 0x00, 0xF7});
    queue.runPending();
    EXPECT_EQ(events, (std::vector<PushEvent>{PushEvent::decode(M::noteOn(0, 36, 100)),
                                              PushEvent::decode(M::controlChange(0, 85, 127))}));
    ASSERT_EQ(otherSysex.size(), 1u);
    EXPECT_EQ(otherSysex[0][6], 0x38);
}

TEST_F(PushDeviceIOTest, FlushSendsOnlyWhatChanged) {
    device->start();
    run(1s);
    push->pump();
    const std::size_t before = push->all().size();
    device->show(LEDFrame{}); // what the set-up sent
    EXPECT_EQ(push->pump().size(), 0u);

    LEDFrame frame;
    frame.setPad(0, LEDColor{5, LEDColor::Animation::none});
    frame.setPad(0, LEDColor{5, LEDColor::Animation::pulseSlow}); // only the animation differs from … 5
    frame.setButton(85, LEDColor{64, LEDColor::Animation::none});
    device->show(frame);
    EXPECT_EQ(push->pump(), (std::vector<M>{M::noteOn(7, 36, 5), M::controlChange(0, 85, 64)}));
    frame.setPad(0, LEDColor{5, LEDColor::Animation::none});
    device->show(frame);
    EXPECT_EQ(push->pump(), (std::vector<M>{M::noteOn(0, 36, 5)}));
    device->show(frame);
    EXPECT_EQ(push->all().size(), before + 3);
}

TEST_F(PushDeviceIOTest, NewPaletteSlotsGoOutBeforeTheLEDsThatUseThem) {
    device->start();
    run(1s);
    push->pump();
    device->show(frameOf({{9, LEDFrame::Light(RGB(1, 2, 3), LEDColor::Animation::none)}}));
    const auto sent = push->pump();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], M::sysex(PaletteAllocator::entryMessage(80, RGB(1, 2, 3))));
    EXPECT_EQ(sent[1], M::sysex(PushSysex::reapplyPalette()));
    EXPECT_EQ(sent[2], M::noteOn(0, 45, 80));
}

// The palette hands out slots in the order it is asked; the frame keeps the order of its asks,
// so that where an LED sits never changes which slot its colour gets.
TEST_F(PushDeviceIOTest, ColoursTakeSlotsInTheOrderTheFrameAskedForThem) {
    device->start();
    run(1s);
    push->pump();
    const RGB first(1, 2, 3), second(4, 5, 6);
    LEDFrame frame;
    frame.setButton(43, LEDFrame::Light(first, LEDColor::Animation::none));
    frame.setButton(20, LEDFrame::Light(second, LEDColor::Animation::blinkFast));
    frame.setPad(63, LEDFrame::Light(second, LEDColor::Animation::none));
    frame.setPad(0, LEDFrame::Light(first, LEDColor::Animation::pulseSlow));
    device->show(frame);
    EXPECT_EQ(push->pump(), (std::vector<M>{
                                M::sysex(PaletteAllocator::entryMessage(80, first)),
                                M::sysex(PaletteAllocator::entryMessage(81, second)),
                                M::sysex(PushSysex::reapplyPalette()),
                                M::noteOn(7, 36, 80),
                                M::noteOn(0, 99, 81),
                                M::controlChange(14, 20, 81),
                                M::controlChange(0, 43, 80),
                            }));
    EXPECT_EQ(device->shown().pad(63), LEDFrame::Light(LEDColor{81, LEDColor::Animation::none}));
}

TEST_F(PushDeviceIOTest, UnplugAndReplugResendsEveryLED) {
    device->start();
    run(1s);
    device->show(frameOf({}, {{85, LEDColor{64, LEDColor::Animation::none}}}));
    push->unplug();
    queue.runPending();
    EXPECT_FALSE(device->isConnected());
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(display.wanted);
    EXPECT_FALSE(device->identity());

    push = std::make_unique<SimulatedPush>(*service);
    run(2s);
    EXPECT_TRUE(device->isConnected());
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(push->pads().size(), 64u);
    EXPECT_EQ(push->buttons().at(85), (SimulatedPush::LED{0, 64}));
}

TEST_F(PushDeviceIOTest, AfterAReconnectionEachMessageArrivesOnce) {
    // The same endpoint going offline and coming back keeps its old connection on the platform.
    device->start();
    run(1s);
    service->setOffline(push->ports().userSource, true);
    queue.runPending();
    EXPECT_FALSE(device->isConnected());
    service->setOffline(push->ports().userSource, false);
    run(2s);
    ASSERT_TRUE(device->isConnected());
    events.clear();
    otherSysex.clear();
    // Split across deliveries, so two ports feeding the source's one parser would garble them.
    for (const Bytes& part :
         {Bytes{0x90, 0x24}, Bytes{0x64}, Bytes{0xF0, 0x00, 0x21}, Bytes{0x1D, 0x01, 0x01, 0x38, 0xF7}})
        push->play(part);
    queue.runPending();
    EXPECT_EQ(events, std::vector<PushEvent>{PushEvent::decode(M::noteOn(0, 36, 100))});
    EXPECT_EQ(otherSysex.size(), 1u);
}

TEST_F(PushDeviceIOTest, ShutdownHandsThePushBack) {
    device->start();
    run(1s);
    const LEDColor lit{64, LEDColor::Animation::none};
    device->show(frameOf({{3, lit}}, {{85, lit}}));
    push->pump();
    device->shutdown();
    const auto sent = push->pump();
    EXPECT_EQ(push->pads().at(39), (SimulatedPush::LED{0, 0}));
    EXPECT_EQ(push->buttons().at(85), (SimulatedPush::LED{0, 0}));
    // Every saved slot differs from what korvel installed there (the simulated factory colours
    // are not korvel's), so all 58 go back, then one reapply, then Live mode.
    EXPECT_EQ(countCommand(sent, 0x03), 58u);
    EXPECT_EQ(sent[sent.size() - 2], M::sysex(PushSysex::reapplyPalette()));
    EXPECT_EQ(sent.back(), M::sysex(PushSysex::setMIDIMode(PushMIDIMode::live)));
    EXPECT_TRUE(display.blackAndClosed);
}

TEST_F(PushDeviceIOTest, ShutdownSkipsSlotsHoldingTheirSavedColour) {
    device->start();
    queue.runPending();
    // Slot 64 holds korvel's white; a Push whose factory colour there is white needs nothing back.
    push->play(PushSysex::setPaletteEntry(64, 255, 255, 255, 127));
    Bytes reply = PushSysex::setPaletteEntry(64, 255, 255, 255, 127);
    reply[6] = 0x04;
    push->play(reply);
    run(1s);
    push->pump();
    device->shutdown();
    const auto sent = push->pump();
    EXPECT_EQ(countCommand(sent, 0x03), 57u);
    EXPECT_EQ(countSysex(sent, PushSysex::setPaletteEntry(64, 64, 10, 20, 30)), 0u);
}

TEST_F(PushDeviceIOTest, ShutdownWithoutAPushOnlyDropsTheDisplay) {
    push->unplug();
    display.wanted = true;
    device->shutdown();
    EXPECT_FALSE(display.wanted);
    EXPECT_FALSE(display.blackAndClosed);
}

// The process lives on for a moment after the hand-back: the Push must hear nothing more from it,
// neither the set-up still due from a connection just made nor the LEDs of a late flush.
TEST_F(PushDeviceIOTest, AfterTheHandBackNothingMoreReachesThePush) {
    device->start();
    queue.runPending();
    ASSERT_TRUE(device->isConnected());
    device->shutdown();
    push->pump();
    const std::size_t handedBack = push->all().size();
    EXPECT_EQ(push->all().back(), M::sysex(PushSysex::setMIDIMode(PushMIDIMode::live)));
    device->show(frameOf({{0, LEDColor{64, LEDColor::Animation::none}}}));
    run(3s);
    EXPECT_EQ(push->all().size(), handedBack);
}

TEST_F(PushDeviceIOTest, AfterAShutdownWhileSearchingAPushPluggedInIsLeftAlone) {
    push->unplug();
    device->start();
    run(1s);
    device->shutdown();
    push = std::make_unique<SimulatedPush>(*service);
    run(3s);
    EXPECT_EQ(connects, 0);
    EXPECT_EQ(push->all(), std::vector<M>{});
}

TEST_F(PushDeviceIOTest, NoDisplayNeverOpensIt) {
    device->noDisplay = true;
    device->start();
    run(3s);
    EXPECT_TRUE(device->isConnected());
    EXPECT_EQ(display.opens, 0);
}

} // namespace
} // namespace korvel
