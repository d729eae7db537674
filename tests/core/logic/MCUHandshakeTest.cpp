/*
 * Checks how MCUModel makes contact with a host: which messages it answers, when it counts as
 * connected, and which device type it uses for its own messages. Messages go in through feed, and
 * the tests compare the returned changes and replies and then the model's state. Device types 0x14
 * and 0x10 are answered under their own header, while extender types get no answer. Several tests
 * keep one model through a list of steps, because the type last used, the connection and the
 * queries seen so far carry over; the order of those steps is part of the test.
 */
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
// Byte 8 holds the device family, 0x14 here. A later test replaces just that byte.
const Bytes identityReply{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x00, 0x66, 0x14,
                          0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};

// One message to a new model, with the changes and replies it must give and whether the model is
// connected afterwards.
struct Case {
    const char* name;
    Bytes message;
    std::vector<C> changes;
    std::vector<Bytes> replies;
    bool connected;
};

TEST(MCUHandshake, AnswersLogic) {
    // Only the host connection reply (0x02) and the version request (0x13) report a handshake and
    // connect. A device query is answered but leaves the model unconnected, and the identity
    // inquiry does the same. In the last case F7 stands where the command should be, so there is
    // nothing to answer.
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
    // These two messages come after the connection is made; neither may undo it.
    feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x0F, 0x7F, 0xF7})); // "go offline": not emulated
    feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7}));
    EXPECT_TRUE(model.connected());
}

TEST(MCUHandshake, ASilentHostIsNoLongerConnectedUntilItTalksAgain) {
    // Sent under type 0x10, not the 0x14 a new model starts with, so the check of deviceType below
    // can tell a kept type from one that was reset.
    const Bytes reply{0xF0, 0x00, 0x00, 0x66, 0x10, 0x02, 0xF7};
    const M note = M::noteOn(0, 0x5E, 0x7F);
    MCUModel model;
    // Called before any handshake. The note that follows must not connect, because a note only
    // revives a connection that existed before.
    model.hostWentSilent();
    feed(model, note);
    EXPECT_FALSE(model.connected()) << "a host that never shook hands";
    feed(model, M::sysex(reply));
    // An assertion, since the loop below means nothing unless the model was connected once.
    ASSERT_TRUE(model.connected());

    // Then silent: taken up again by anything it sends, or by a new handshake.
    for (const M& again : {note, M::sysex(reply)}) {
        // The second round starts from the connection that the note restored, so this also shows
        // that a revived host can fall silent again.
        model.hostWentSilent();
        EXPECT_FALSE(model.connected());
        EXPECT_EQ(model.deviceType(), 0x10) << "the offer that follows keeps the host's type";
        feed(model, again);
        EXPECT_TRUE(model.connected());
    }
}

TEST(MCUHandshake, TheIdentityReplyNamesTheFamilyTheHostLastUsed) {
    const Bytes inquiry{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    struct Step {
        const char* name;
        Bytes before; // empty: the inquiry comes first
        std::uint8_t family;
    };
    // One model takes all the steps. The extender query is expected to give 0x10 only because the
    // query before it set that type; extenders do not change it. The last step shows that an LCD
    // write is enough to switch back, without a handshake.
    const Step steps[] = {
        {"first of all", {}, 0x14},
        {"after a Logic Control query", {0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7}, 0x10},
        {"after an extender query", {0xF0, 0x00, 0x00, 0x66, 0x11, 0x00, 0xF7}, 0x10},
        {"after a Mackie Control LCD write", {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 'A', 0xF7}, 0x14},
    };
    MCUModel model;
    for (const Step& step : steps) {
        // An empty message stands for sending nothing, so the inquiry reaches a model that has
        // heard from no host.
        if (!step.before.empty()) feed(model, M::sysex(step.before));
        Bytes expected = identityReply;
        expected[8] = step.family;
        EXPECT_EQ(feed(model, M::sysex(inquiry)).replies, std::vector<Bytes>{expected}) << step.name;
    }
}

// The same fixed message under another device type (byte 4 of the header).
Bytes underType(Bytes bytes, std::uint8_t type) {
    // The argument is a copy, so the shared constants stay unchanged. The message must have at
    // least five bytes.
    bytes[4] = type;
    return bytes;
}

TEST(MCUHandshake, AnswersInTheDeviceTypeAHostAddresses) {
    // Logic Control (10) gets the Mackie Control answers under its own header; extenders (15, 11)
    // and unknown types get nothing, since korvel is one main unit.
    const Case cases[] = {
        {"Logic Control device query",
         {0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7},
         {},
         {underType(hostConnectionQuery, 0x10)},
         false},
        {"Logic Control host connection reply",
         {0xF0, 0x00, 0x00, 0x66, 0x10, 0x02, 'A', 'R', 'D', 'O', 'U', 'R', '7', 0x01, 0x02, 0x03, 0x04,
          0xF7},
         {C::handshake()},
         {underType(connectionConfirmation, 0x10)},
         true},
        {"Logic Control version request",
         {0xF0, 0x00, 0x00, 0x66, 0x10, 0x13, 0x00, 0xF7},
         {C::handshake()},
         {underType(versionReply, 0x10)},
         true},
        {"Logic Control LCD write",
         {0xF0, 0x00, 0x00, 0x66, 0x10, 0x12, 0x00, 'A', 0xF7},
         {C::lcd()},
         {},
         false},
        {"query for device 0x11 (a Logic Control extender)",
         {0xF0, 0x00, 0x00, 0x66, 0x11, 0x00, 0xF7},
         {},
         {},
         false},
        {"reply for device 0x11", {0xF0, 0x00, 0x00, 0x66, 0x11, 0x02, 0xF7}, {}, {}, false},
        {"query under an unknown device type", {0xF0, 0x00, 0x00, 0x66, 0x12, 0x00, 0xF7}, {}, {}, false},
        {"reply under an unknown device type", {0xF0, 0x00, 0x00, 0x66, 0x7F, 0x02, 0xF7}, {}, {}, false},
        {"another manufacturer", {0xF0, 0x00, 0x00, 0x67, 0x10, 0x00, 0xF7}, {}, {}, false},
    };
    for (const auto& c : cases) {
        MCUModel model;
        const auto result = feed(model, M::sysex(c.message));
        EXPECT_EQ(result.changes, c.changes) << c.name;
        EXPECT_EQ(result.replies, c.replies) << c.name;
        EXPECT_EQ(model.connected(), c.connected) << c.name;
        // Both bytes matter. The last case has 0x10 in the type position but 0x67 as manufacturer,
        // so the offer must stay under 0x14, as it must after extender and unknown types.
        const bool logicControl = c.message[3] == 0x66 && c.message[4] == 0x10;
        EXPECT_EQ(model.hostConnectionOffer(), underType(hostConnectionQuery, logicControl ? 0x10 : 0x14))
            << c.name << ": the offer goes under the main unit's type last used";
    }
}

TEST(MCUHandshake, FollowsAHostThatChangesItsHeader) {
    // Each step: what the host sends, and the type korvel's own messages take after it.
    struct Step {
        const char* name;
        Bytes message;
        std::uint8_t type;
    };
    // The steps depend on their order: "leaves it" only proves something when the step before has
    // set a type. Three LCD writes also build up the display that is checked at the end: B at
    // offset 0 under one header, C at offset 1 under the other, and D at offset 0x6F.
    const Step steps[] = {
        {"nothing yet: Mackie Control", {0x90, 0x5E, 0x00}, 0x14},
        {"a Logic Control query", {0xF0, 0x00, 0x00, 0x66, 0x10, 0x00, 0xF7}, 0x10},
        {"an extender query leaves it", {0xF0, 0x00, 0x00, 0x66, 0x15, 0x00, 0xF7}, 0x10},
        {"a reply with another serial and a wrong response",
         {0xF0, 0x00, 0x00, 0x66, 0x10, 0x02, 'O', 'T', 'H', 'E', 'R', '0', '1', 0x7F, 0x7F, 0x7F, 0x7F,
          0xF7},
         0x10},
        {"an LCD write under Mackie Control", {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 'B', 0xF7}, 0x14},
        {"an LCD write under Logic Control", {0xF0, 0x00, 0x00, 0x66, 0x10, 0x12, 0x01, 'C', 0xF7}, 0x10},
        {"a note leaves it", {0x90, 0x5E, 0x7F}, 0x10},
        {"a message of an unknown type leaves it",
         {0xF0, 0x00, 0x00, 0x66, 0x12, 0x12, 0x02, 'X', 0xF7},
         0x10},
        {"an LCD write past the end of the display",
         {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x6F, 'D', 'E', 'F', 0xF7},
         0x14},
        {"a version request under Logic Control", {0xF0, 0x00, 0x00, 0x66, 0x10, 0x13, 0x00, 0xF7}, 0x10},
    };
    MCUModel model;
    for (const Step& step : steps) {
        // A first byte of F0 marks a system-exclusive message, passed on whole. Any other entry
        // must have three bytes and is sent as a note-on on channel 0 with its last two.
        const MIDIMessage message = step.message.front() == 0xF0
                                        ? M::sysex(step.message)
                                        : M::noteOn(0, step.message[1], step.message[2]);
        const auto result = feed(model, message);
        EXPECT_EQ(model.deviceType(), step.type) << step.name;
        EXPECT_EQ(model.hostConnectionOffer(), underType(hostConnectionQuery, step.type)) << step.name;
        // Many steps bring no reply, and then this loop checks nothing; the two checks above still
        // hold for each step.
        for (const Bytes& reply : result.replies)
            EXPECT_EQ(reply[4], step.type) << step.name << ": a reply goes under the type asked in";
    }
    // The only host connection reply came in the fourth step, with a foreign serial and a wrong
    // response. It must still have connected, and no later step may undo that.
    EXPECT_TRUE(model.connected());
    // The X sent to offset 2 under an unknown type must not appear.
    EXPECT_EQ(model.lcdText(0, false), "BC") << "both headers write the one display";
    // Offset 0x6F is the last cell, so of D, E and F only the first fits.
    EXPECT_EQ(model.lcd().back(), 'D') << "a write past the end is cut at the end";
}

TEST(MCUHandshake, TheHostIsToldByItsQueries) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> queries; // device types, in order, before the reply
        MackieHostKind host;
    };
    // The queries are judged as a sequence. None, or only 0x14, means logic. A sequence ending in
    // 0x14, 0x15, 0x10, 0x11 means ardour, even with a 0x14 before it. The other cases are
    // generic, including the same four types in another order.
    const Case cases[] = {
        {"no query: a host answering the offer", {}, MackieHostKind::logic},
        {"Logic: Mackie Control only", {0x14}, MackieHostKind::logic},
        {"Logic asking again", {0x14, 0x14, 0x14, 0x14, 0x14}, MackieHostKind::logic},
        {"Ardour: main unit and extender under both types", {0x14, 0x15, 0x10, 0x11}, MackieHostKind::ardour},
        {"Ardour after an earlier query", {0x14, 0x14, 0x15, 0x10, 0x11}, MackieHostKind::ardour},
        {"Logic Control only", {0x10}, MackieHostKind::generic},
        {"the four in another order", {0x10, 0x11, 0x14, 0x15}, MackieHostKind::generic},
        {"three of the four", {0x14, 0x15, 0x10}, MackieHostKind::generic},
        {"an unknown type", {0x14, 0x12}, MackieHostKind::generic},
    };
    for (const Case& c : cases) {
        MCUModel model;
        for (std::uint8_t type : c.queries)
            feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, type, 0x00, 0xF7}));
        // Before a reply the value is still the one a new model starts with, even when all four
        // queries have been seen.
        EXPECT_EQ(model.detectedHost(), MackieHostKind::logic)
            << c.name << ": nothing is decided before the reply";
        // The reply comes under 0x10 in all the cases, also those expected to be logic, so its own
        // type must not decide the host.
        feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x10, 0x02, 0xF7}));
        EXPECT_EQ(model.detectedHost(), c.host) << c.name;
        // A host answering later offers, with no queries, stays what it was.
        feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x02, 0xF7}));
        // No query came between the two replies. For a new model that means logic, but here the
        // earlier result must stand.
        EXPECT_EQ(model.detectedHost(), c.host) << c.name << ", reconnected";
    }
    MCUModel model; // a host taken up again is told afresh by its new queries
    for (std::uint8_t type : {0x14, 0x15, 0x10, 0x11})
        feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, type, 0x00, 0xF7}));
    feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x10, 0x02, 0xF7}));
    // Only queries since the last reply count. If the first four were still remembered, this one
    // would be judged as the fifth of a mixed sequence and not as 0x14 alone.
    feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x00, 0xF7}));
    feed(model, M::sysex({0xF0, 0x00, 0x00, 0x66, 0x14, 0x02, 0xF7}));
    EXPECT_EQ(model.detectedHost(), MackieHostKind::logic);
}

} // namespace
} // namespace korvel
