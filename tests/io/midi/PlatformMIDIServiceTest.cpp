// Which MIDI service the program takes, and the one line that says so.

#include "io/midi/PlatformMIDIService.h"

#include "CaptureStderr.h"
#include "io/midi/MIDIClient.h"
#include "tests/io/midi/FakeALSASequencer.h"
#include "tests/io/midi/FakeJACKLibrary.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace korvel {
namespace {

using testing::captureStderr;

// The log without its time stamps.
std::string withoutTimes(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out += text.substr(at + 13, end + 1 - (at + 13));
    return out;
}

TEST(PlatformMIDIServiceTest, TheSequencerFirstThenARunningJACKServerThenNothing) {
    struct Case {
        const char* what;
        int alsaOpen;
        bool jackRunning;
        std::string name;
        std::string log;
        bool portsMade;
    } cases[] = {
        {"the sequencer opens", 0, true, "the ALSA sequencer", "INFO  MIDI: using the ALSA sequencer\n",
         true},
        {"no sequencer, a JACK server", -ENOENT, true, "the JACK server",
         "INFO  MIDI: using the JACK server (48000 Hz, 256 frames a period)\n", true},
        {"neither", -ENOENT, false, "none",
         "WARN  MIDI: no MIDI service: cannot open the ALSA sequencer (No such file or directory), and no "
         "JACK "
         "server is running; korvel runs without MIDI\n",
         false},
    };
    for (const Case& c : cases) {
        auto alsa = std::make_shared<testing::FakeSequencerState>();
        alsa->openResult = c.alsaOpen;
        auto jack = std::make_shared<testing::FakeJACKServer>();
        jack->running = c.jackRunning;
        std::string log = captureStderr([&] {
            PlatformMIDIService chosen = choosePlatformMIDIService(
                "korvel", std::make_unique<testing::FakeALSASequencer>(alsa),
                std::make_unique<testing::FakeJACKLibrary>(jack), {.serviceThread = false});
            EXPECT_EQ(chosen.name, c.name) << c.what;
            ASSERT_TRUE(chosen.service) << c.what;
            // The client the program then makes says nothing more, and works where there is a service.
            MIDIClient client(chosen.service, "korvel");
            EXPECT_EQ(client.createVirtualSource("Push3 MCU", 905001, "MCU", "Mackie") != 0, c.portsMade)
                << c.what;
            if (c.name == "the JACK server") {
                EXPECT_NE(jack->find("korvel:Push3 MCU"), nullptr);
            }
        });
        EXPECT_EQ(withoutTimes(log), c.log) << c.what;
        EXPECT_EQ(jack->opens, c.alsaOpen < 0 ? 1 : 0)
            << c.what << ": JACK is asked only without a sequencer";
        if (c.name == "the ALSA sequencer") {
            EXPECT_EQ(alsa->clients.at(128).name, "korvel");
        }
    }
}

} // namespace
} // namespace korvel
