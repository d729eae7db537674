#include "core/push/UserModeControls.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace korvel {
namespace {

namespace U = UserModeControls;

// The numbers user mode is documented to send, written out rather than derived.
TEST(UserModeControls, EachControlSendsThePushsOwnNumber) {
    struct Case {
        const char* control;
        std::uint8_t sent, expected;
    };
    const Case cases[] = {
        {"first upper display button", U::screenTop(0), 102},
        {"last upper display button", U::screenTop(7), 109},
        {"first lower display button", U::screenBottom(0), 20},
        {"last lower display button", U::screenBottom(7), 27},
        {"top scene button", U::scene(0), 43},
        {"bottom scene button", U::scene(7), 36},
        {"bottom left pad", U::pad(0, 0), 36},
        {"bottom right pad", U::pad(7, 0), 43},
        {"second row's first pad", U::pad(0, 1), 44},
        {"top right pad", U::pad(7, 7), 99},
        {"track 1 encoder", U::encoder(PushEncoder::track1), 71},
        {"track 8 encoder", U::encoder(PushEncoder::track8), 78},
        {"master encoder", U::encoder(PushEncoder::master), 79},
        {"tempo encoder", U::encoder(PushEncoder::tempo), 14},
        {"jog wheel", U::encoder(PushEncoder::jog), 70},
        {"play button", U::button(PushButton::play), 85},
        {"undo button", U::button(PushButton::undo), 119},
        {"one step clockwise", U::encoderValue(1), 1},
        {"one step back", U::encoderValue(-1), 127},
        {"a fast turn back", U::encoderValue(-64), 64},
        {"a turn past the range wraps", U::encoderValue(130), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(int{c.sent}, int{c.expected}) << c.control;
}

// Logic learns a control by its number: no two controls may send the same controller.
TEST(UserModeControls, NoTwoControlsShareAController) {
    std::map<int, std::string> owner;
    auto claim = [&](std::uint8_t cc, const std::string& control) {
        const auto [at, fresh] = owner.emplace(cc, control);
        EXPECT_TRUE(fresh) << control << " and " << at->second << " both send " << int{cc};
    };
    for (PushButton b : allPushButtons)
        claim(U::button(b), std::string(name(b)));
    for (int i = 0; i < 8; ++i) {
        claim(U::screenTop(i), "upper display button " + std::to_string(i));
        claim(U::screenBottom(i), "lower display button " + std::to_string(i));
        claim(U::scene(i), "scene " + std::to_string(i));
    }
    for (PushEncoder e : allPushEncoders)
        claim(U::encoder(e), std::string(name(e)));
    EXPECT_EQ(owner.size(), 52u + 24u + 11u);
}

} // namespace
} // namespace korvel
