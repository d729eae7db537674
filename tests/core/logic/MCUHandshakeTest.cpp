#include "core/logic/MCUModel.h"
#include "tests/core/logic/MCUTestSupport.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using M = MIDIMessage;
using C = MCUModel::Change;
using mcutest::feed;

// The replies, byte for byte, as the Mackie Control documentation lays them out: header
// F0 00 00 66 14, command, then the 7-byte serial "KRVL742" where one is carried.
const Bytes hostConnectionQuery{0xF0, 0x00, 0x00, 0x66, 0x14, 0x01, 0x4B, 0x52, 0x56,
                                0x4C, 0x37, 0x34, 0x32, 0x11, 0x22, 0x33, 0x44, 0xF7};
const Bytes connectionConfirmation{0xF0, 0x00, 0x00, 0x66, 0x14, 0x03, 0x4B,
                                   0x52, 0x56, 0x4C, 0x37, 0x34, 0x32, 0xF7};
const Bytes versionReply{0xF0, 0x00, 0x00, 0x66, 0x14, 0x14, 0x56, 0x31, 0x2E, 0x30, 0x30, 0xF7};
const Bytes identityReply{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x00, 0x66, 0x14,
                          0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};

struct Case {
    const char* name;
    Bytes message;
    std::vector<C> changes;
    std::vector<Bytes> replies;
    bool connected;
};

TEST(MCUHandshake, AnswersLogic) {
    const Case cases[] = {
        {"device query", {0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7}, {}, {hostConnectionQuery}, false},
        {"host connection reply (answer not checked)",
         {0xF0, 0x00, 0x00, 0x66, 0x14, 0x02, 'K', 'R', 'V', 'L', '7', '4', '2', 0x00, 0x00, 0x00, 0x00,
          0xF7},
         {C::handshake()},
         {connectionConfirmation},
         true},
        {"bare host connection reply",
         {0xF0, 0x00, 0x00, 0x66, 0x14, 0x02, 0xF7},
         {C::handshake()},
         {connectionConfirmation},
         true},
        {"version request",
         {0xF0, 0x00, 0x00, 0x66, 0x14, 0x13, 0x00, 0xF7},
         {C::handshake()},
         {versionReply},
         true},
        {"universal device inquiry, all devices",
         {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
         {},
         {identityReply},
         false},
        {"universal device inquiry, device 0",
         {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7},
         {},
         {identityReply},
         false},
        {"query for device 0x15 (an extender)", {0xF0, 0x00, 0x00, 0x66, 0x15, 0x00, 0xF7}, {}, {}, false},
        {"reply for device 0x15", {0xF0, 0x00, 0x00, 0x66, 0x15, 0x02, 0xF7}, {}, {}, false},
        {"device query cut short", {0xF0, 0x00, 0x00, 0x66, 0x14, 0xF7}, {}, {}, false},
    };
    for (const auto& c : cases) {
        MCUModel model;
        const auto result = feed(model, M::sysex(c.message));
        EXPECT_EQ(result.changes, c.changes) << c.name;
        EXPECT_EQ(result.replies, c.replies) << c.name;
        EXPECT_EQ(model.connected(), c.connected) << c.name;
    }
}

TEST(MCUHandshake, ConnectedStaysOnceSet) {
    MCUModel model;
    feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7}));
    EXPECT_FALSE(model.connected()) << "a query alone does not connect";
    feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x02, 0xF7}));
    EXPECT_TRUE(model.connected());
    // A second handshake reports again (Logic reconnecting), and nothing else disconnects.
    EXPECT_EQ(feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x02, 0xF7})).changes,
              std::vector<C>{C::handshake()});
    feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x0F, 0x7F, 0xF7})); // "go offline": not emulated
    feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7}));
    EXPECT_TRUE(model.connected());
}

} // namespace
} // namespace korvel
