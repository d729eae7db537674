#include "app/logic/LogicIO.h"

#include "app/log/Log.h"
#include "app/runtime/ManualWorkQueue.h"
#include "io/midi/InProcessMIDIService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using M = MIDIMessage;

const Bytes deviceQuery{0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7};
const Bytes hostReply{0xF0, 0x00, 0x00, 0x66, 0x14, 0x02, 'K',  'R',  'V',
                      'L',  '7',  '4',  '2',  0x01, 0x02, 0x03, 0x04, 0xF7};
Bytes lcdWrite(std::uint8_t position, char c) {
    return {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, position, std::uint8_t(c), 0xF7};
}
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
const Bytes hostQuery(MCUModel::hostConnectionQuery.begin(), MCUModel::hostConnectionQuery.end());

// korvel's Logic ports on the in-process service, with Logic played by the test.
class LogicIOTest : public ::testing::Test {
protected:
    void start(bool testPort = false) {
        logic->enableTestPort = testPort;
        logic->onMCUChanges = [this](const auto& changes) {
            mcuCalls.push_back(changes);
            repliesAtFirstChange.push_back(service->received(logic->mcuSrc()));
        };
        logic->onLaunchpadChanges = [this](const auto& changes) { lpCalls.push_back(changes); };
        logic->onClock = [this](std::uint8_t status) { clock.push_back(status); };
        logic->onTestInput = [this](const auto& batch) { testInput.push_back(batch); };
        logic->start();
    }
    MIDIRef destination(const std::string& name) { return service->findDestination(name).value_or(0); }
    // Logic sends one packet to one of korvel's destinations; the batch runs on the queue.
    void logicSends(const std::string& port, const Bytes& bytes) {
        service->sendTo(destination(port), bytes);
        queue.runPending();
    }

    std::shared_ptr<InProcessMIDIService> service = std::make_shared<InProcessMIDIService>();
    MIDIClient client{service, "korvel"};
    ManualWorkQueue queue;
    std::shared_ptr<LogicIO> logic = LogicIO::create(client, queue);
    std::vector<std::vector<MCUModel::Change>> mcuCalls;
    std::vector<Bytes> repliesAtFirstChange;
    std::vector<std::vector<LaunchpadModel::Change>> lpCalls;
    std::vector<std::uint8_t> clock;
    std::vector<std::vector<M>> testInput;
};

TEST_F(LogicIOTest, EndpointsCarryTheirNamesIdentitiesModelsAndMakers) {
    start(true);
    for (const LogicIO::Endpoint& e : LogicIO::endpoints) {
        const std::string name(e.name);
        const auto ref = e.isSource ? service->findSource(name) : service->findDestination(name);
        ASSERT_TRUE(ref) << name;
        EXPECT_EQ(service->intProperty(*ref, MIDIProperty::uniqueID), e.uniqueID) << name;
        EXPECT_EQ(service->stringProperty(*ref, MIDIProperty::model), std::string(e.model)) << name;
        if (e.isSource) {
            EXPECT_EQ(service->stringProperty(*ref, MIDIProperty::manufacturer), std::string(e.manufacturer));
        }
    }
}

TEST_F(LogicIOTest, NoTestPortUnlessAskedFor) {
    start();
    EXPECT_FALSE(service->findDestination("Push 3 Test Input"));
    EXPECT_TRUE(service->findDestination("Push 3 Clock"));
}

TEST_F(LogicIOTest, RepliesGoOutBeforeTheBatchsChangesAndABatchIsOneCall) {
    start();
    logicSends("Push3 MCU", concat({deviceQuery, lcdWrite(0, 'A'), lcdWrite(1, 'B'), lcdWrite(2, 'C')}));
    ASSERT_EQ(mcuCalls.size(), 1u);
    EXPECT_EQ(mcuCalls[0], std::vector<MCUModel::Change>(3, MCUModel::Change::lcd()));
    EXPECT_EQ(repliesAtFirstChange[0], hostQuery);
    EXPECT_EQ(logic->mcu().lcdText(0, false), "ABC");

    logicSends("Push3 MCU", Bytes{0xF8, 0xFE});
    EXPECT_EQ(mcuCalls.size(), 1u);
}

TEST_F(LogicIOTest, HandshakeConfirmationIsEmitted) {
    start();
    logicSends("Push3 MCU", hostReply);
    ASSERT_EQ(mcuCalls.size(), 1u);
    EXPECT_EQ(mcuCalls[0], std::vector{MCUModel::Change::handshake()});
    EXPECT_TRUE(logic->mcu().connected());
    const Bytes confirmation = service->received(logic->mcuSrc());
    ASSERT_EQ(confirmation.size(), 14u);
    EXPECT_EQ(confirmation[5], 0x03);
}

TEST_F(LogicIOTest, AnnouncesUntilLogicAnswersAndAgainAfterTenSilentSeconds) {
    start();
    auto queries = [&] {
        const auto packets = service->receivedPackets(logic->mcuSrc());
        return std::count(packets.begin(), packets.end(), hostQuery);
    };
    queue.advance(499ms);
    EXPECT_EQ(queries(), 0);
    queue.advance(1ms);
    EXPECT_EQ(queries(), 1);
    queue.advance(2s);
    EXPECT_EQ(queries(), 2);

    logicSends("Push3 MCU", hostReply); // t = 2.5 s: connected and talking
    service->clearReceived(logic->mcuSrc());
    for (int i = 0; i < 5; ++i)
        queue.advance(2s); // t = 12.5 s, last message at 2.5 s: exactly 10 s
    EXPECT_EQ(queries(), 0);
    queue.advance(2s); // 12 s of silence
    EXPECT_EQ(queries(), 1);
    queue.advance(2s);
    EXPECT_EQ(queries(), 2);
    logicSends("Push3 MCU", Bytes{0xB0, 0x30, 0x01}); // Logic talks again
    queue.advance(2s);
    EXPECT_EQ(queries(), 2);
}

TEST_F(LogicIOTest, CommandControllersAreRelativeOnChannelSixteen) {
    start();
    struct Case {
        int delta;
        std::optional<std::uint8_t> value;
    } cases[] = {{1, 1}, {100, 63}, {63, 63}, {-1, 127}, {-5, 123}, {-63, 65}, {-100, 65}, {0, std::nullopt}};
    for (const auto& c : cases) {
        service->clearReceived(logic->commandsSrc());
        logic->sendCommandRelative(20, c.delta);
        const auto sent = service->receivedMessages(logic->commandsSrc());
        if (!c.value) {
            EXPECT_TRUE(sent.empty()) << c.delta;
            continue;
        }
        EXPECT_EQ(sent, std::vector{M::controlChange(15, 20, *c.value)}) << c.delta;
    }
}

TEST_F(LogicIOTest, ClockTakesOnlyRealTimeBytes) {
    start();
    logicSends("Push 3 Clock", Bytes{0xFA, 0x90, 0x3C, 0x7F, 0xF8, 0xF8, 0xFC});
    EXPECT_EQ(clock, (std::vector<std::uint8_t>{0xFA, 0xF8, 0xF8, 0xFC}));
}

TEST_F(LogicIOTest, TestInputBatchesArePassedOnUnchanged) {
    start(true);
    logicSends("Push 3 Test Input", Bytes{0xF0, 0x7D, 0x50, 0xF7, 0x90, 0x24, 0x64});
    ASSERT_EQ(testInput.size(), 1u);
    EXPECT_EQ(testInput[0], (std::vector{M::sysex({0xF0, 0x7D, 0x50, 0xF7}), M::noteOn(0, 36, 100)}));
}

TEST_F(LogicIOTest, LaunchpadQueriesAreAnsweredAndLEDsReported) {
    start();
    logicSends("LPProMK3 DAW", Bytes{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0xF7, 0x90, 0x0B, 0x05});
    EXPECT_EQ(service->received(logic->lpSrc()),
              (Bytes{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0E, 0x00, 0x00, 0x00, 0x00, 0xF7}));
    ASSERT_EQ(lpCalls.size(), 1u);
    const std::vector<LaunchpadModel::Change> padChanged{{LaunchpadModel::Change::Pad{0, 0}}};
    EXPECT_EQ(lpCalls[0], padChanged);
}

TEST_F(LogicIOTest, MackiePressIsAClick) {
    start();
    logic->mcuPress(MCUModel::Button::play);
    EXPECT_EQ(service->receivedMessages(logic->mcuSrc()),
              (std::vector{M::noteOn(0, 94, 127), M::noteOff(0, 94, 0)}));
}

// Each of korvel's own messages leaves from its surface's endpoint, a call's messages together
// and in order; with tracing on, those to the two emulated surfaces are logged, the keys and the
// commands are not.
TEST_F(LogicIOTest, KorvelsMessagesLeaveFromTheirEndpointAndTheSurfacesAreTraced) {
    struct Case {
        const char* story;
        std::function<void(LogicIO&)> send;
        MIDIRef (LogicIO::*from)() const;
        std::vector<M> sent;
        std::vector<std::string> traced;
    };
    const std::vector<Case> cases = {
        {"Mackie messages", [](LogicIO& l) { l.sendMCU({M::noteOn(0, 0x68, 127), M::controlChange(0, 0x3C, 1)}); },
         &LogicIO::mcuSrc, {M::noteOn(0, 0x68, 127), M::controlChange(0, 0x3C, 1)},
         {"mcu→logic 90 68 7F", "mcu→logic B0 3C 01"}},
        {"a Mackie click", [](LogicIO& l) { l.mcuPress(MCUModel::Button::play); }, &LogicIO::mcuSrc,
         {M::noteOn(0, 94, 127), M::noteOff(0, 94, 0)}, {"mcu→logic 90 5E 7F", "mcu→logic 90 5E 00"}},
        {"a Launchpad pad", [](LogicIO& l) { l.sendLaunchpad({M::noteOn(0, 63, 90)}); }, &LogicIO::lpSrc,
         {M::noteOn(0, 63, 90)}, {"lp→logic  90 3F 5A"}},
        {"a Launchpad button released", [](LogicIO& l) { l.sendLaunchpadButton(91, false); }, &LogicIO::lpSrc,
         {M::controlChange(0, 91, 0)}, {"lp→logic  B0 5B 00"}},
        {"notes on the keys", [](LogicIO& l) { l.sendKeys({M::noteOff(0, 60, 0), M::noteOn(0, 60, 100)}); },
         &LogicIO::keysSrc, {M::noteOff(0, 60, 0), M::noteOn(0, 60, 100)}, {}},
        {"a command", [](LogicIO& l) { l.sendCommand(20); }, &LogicIO::commandsSrc,
         {M::controlChange(15, 20, 127), M::controlChange(15, 20, 0)}, {}},
        {"a relative command", [](LogicIO& l) { l.sendCommandRelative(20, -1); }, &LogicIO::commandsSrc,
         {M::controlChange(15, 20, 127)}, {}},
    };
    start();
    const auto path = std::filesystem::temp_directory_path() /
                      ("korvel-logic-io-trace-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        for (MIDIRef source : {logic->mcuSrc(), logic->lpSrc(), logic->keysSrc(), logic->commandsSrc()})
            service->clearReceived(source);
        ASSERT_TRUE(Log::openFile(path.string()));
        Log::midiTrace = true;
        c.send(*logic);
        Log::midiTrace = false;
        Log::closeFile();

        EXPECT_EQ(service->receivedMessages(((*logic).*c.from)()), c.sent);
        EXPECT_EQ(service->receivedPackets(((*logic).*c.from)()).size(), c.sent.size());
        std::size_t elsewhere = 0;
        for (MIDIRef source : {logic->mcuSrc(), logic->lpSrc(), logic->keysSrc(), logic->commandsSrc()})
            if (source != ((*logic).*c.from)()) elsewhere += service->receivedPackets(source).size();
        EXPECT_EQ(elsewhere, 0u);

        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        ASSERT_EQ(lines.size(), c.traced.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find(c.traced[i]), std::string::npos) << lines[i];
    }
    std::filesystem::remove(path);
}

TEST_F(LogicIOTest, ABatchForAGoneLogicIOIsDropped) {
    start();
    service->sendTo(destination("Push3 MCU"), deviceQuery); // queued, not yet run
    logic.reset();
    queue.runPending();
    EXPECT_TRUE(mcuCalls.empty());
}

} // namespace
} // namespace korvel
