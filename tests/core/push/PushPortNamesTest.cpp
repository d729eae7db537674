#include "core/push/PushPortNames.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(PushPortNames, BothNamingsAndNothingElse) {
    struct Case {
        const char* name;
        std::optional<PushPort> port;
    } cases[] = {
        {"Ableton Push 3 User Port", PushPort::user},
        {"Ableton Push 3 Live Port", PushPort::live},
        {"Ableton Push 3 MIDI 2", PushPort::user},
        {"Ableton Push 3 MIDI 1", PushPort::live},
        {"Ableton Push 3 MIDI 3", std::nullopt},
        {"Ableton Push 2 User Port", std::nullopt},
        {"ableton push 3 user port", std::nullopt},
        {"Ableton Push 3 User Port 2", std::nullopt},
        {"Push3 MCU", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyPushPortName(c.name), c.port) << c.name;
}

} // namespace
} // namespace korvel
