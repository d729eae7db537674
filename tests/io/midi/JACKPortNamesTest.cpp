// Which name another client's JACK port shows: the ALSA port a bridge carries, so that a Push
// bridged into JACK is recognised by the same rule as on the sequencer.

#include "io/midi/JACKPortNames.h"

#include "core/push/PushPortNames.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(JACKPortNamesTest, ABridgedPushShowsItsSequencerName) {
    struct Case {
        const char* bridge;
        std::string shortName;
        std::vector<std::string> aliases;
        std::string shown;
        std::optional<PushPort> push;
    } cases[] = {
        {"a2jmidid",
         "Ableton Push 3 [24] (capture): Ableton Push 3 User Port",
         {},
         "Ableton Push 3 User Port",
         PushPort::user},
        {"a2jmidid without ids",
         "Ableton Push 3 (playback): Ableton Push 3 Live Port",
         {},
         "Ableton Push 3 Live Port",
         PushPort::live},
        {"PipeWire",
         "Ableton Push 3:(capture_1) Ableton Push 3 MIDI 2",
         {"Ableton Push 3:Ableton Push 3 MIDI 2", "alsa:seq:default:client_24:capture_1"},
         "Ableton Push 3 MIDI 2",
         PushPort::user},
        {"jackd -X seq",
         "midi_capture_2",
         {"alsa_pcm:Ableton-Push-3/midi_capture_2", "Ableton-Push-3:midi/capture_2"},
         "Ableton Push 3 MIDI 2",
         PushPort::user},
        {"jackd -X seq, second alias only",
         "midi_playback_1",
         {"Ableton-Push-3:midi/playback_1"},
         "Ableton Push 3 MIDI 1",
         PushPort::live},
        {"jackd -X alsarawmidi",
         "midi_capture_3",
         {"system:2-1 Ableton Push 3 2 in"},
         "Ableton Push 3 MIDI 2",
         PushPort::user},
        {"jackd -X raw",
         "midi_playback_2",
         {"out-hw-1-0-1-Ableton-Push-3-MIDI-2"},
         "Ableton Push 3 MIDI 2",
         PushPort::user},
        {"a plain port", "Ableton Push 3 User Port", {}, "Ableton Push 3 User Port", PushPort::user},
        {"an alias of no bridge", "MIDI in", {"my keyboard"}, "MIDI in", std::nullopt},
        {"almost a bridge",
         "midi_capture_1",
         {"alsa_pcm:Device/midi_capture_x", "system:1 Device 1 in"},
         "midi_capture_1",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string shown = JACKPortNames::displayName(c.shortName, c.aliases);
        EXPECT_EQ(shown, c.shown) << c.bridge;
        EXPECT_EQ(classifyPushPortName(shown), c.push) << c.bridge;
    }
}

TEST(JACKPortNamesTest, KorvelsPortsNameTheirDirection) {
    EXPECT_EQ(JACKPortNames::sourcePortName("Push3 MCU"), "Push3 MCU");
    EXPECT_EQ(JACKPortNames::destinationPortName("Push3 MCU"), "Push3 MCU in");
    EXPECT_EQ(JACKPortNames::outputPortName(0, "out"), "out");
    EXPECT_EQ(JACKPortNames::outputPortName(2, "out"), "out 3");
}

} // namespace
} // namespace korvel
