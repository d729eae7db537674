// Finding a sound card by name and the rate its stream runs at, on procfs trees written by the
// tests. The file texts follow what the kernel's ALSA core and USB-audio driver print.
#include "io/audio/AudioDeviceInfo.h"

#include "tests/app/shell/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace korvel {
namespace {

namespace fs = std::filesystem;

const std::string twoCards = " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                             "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
                             " 1 [Push3          ]: USB-Audio - Ableton Push 3\n"
                             "                      Ableton AG Ableton Push 3 at usb-0000:00:14.0-2, high speed\n";

const std::string closed = "closed\n";
std::string hwParams(const std::string& rateLine) {
    return "access: RW_INTERLEAVED\nformat: S24_3LE\nsubformat: STD\nchannels: 6\n" + rateLine +
           "\nperiod_size: 256\nbuffer_size: 1024\n";
}
std::string stream(const std::string& playbackStatus, const std::string& freq) {
    return "Ableton AG Ableton Push 3 at usb-0000:00:14.0-2, high speed : USB Audio\n\n"
           "Playback:\n  Status: " +
           playbackStatus + "\n    Interface = 1\n    Altset = 1\n    Packet Size = 200\n    Momentary freq = " +
           freq +
           " Hz (0x6.0000)\n    Feedback Format = 16.16\n  Interface 1\n    Altset 1\n    Format: S24_3LE\n"
           "    Rates: 44100, 48000, 88200, 96000\n\nCapture:\n  Status: Stop\n  Interface 2\n"
           "    Momentary freq = 44100 Hz (0x5.8333)\n";
}

class AudioDeviceInfoTest : public ::testing::Test {
protected:
    /// Files by path under the root, as the kernel would show them.
    void write(const std::map<std::string, std::string>& files) {
        for (const auto& [path, text] : files) {
            const fs::path full = folder.path() / path;
            fs::create_directories(full.parent_path());
            std::ofstream(full) << text;
        }
    }
    AudioDeviceInfo info() const { return AudioDeviceInfo(folder.path()); }

    TempFolder folder;
};

TEST_F(AudioDeviceInfoTest, FindsTheFirstCardWhoseNameContainsTheText) {
    struct Case {
        const char* story;
        std::string cards;
        std::string text;
        std::optional<int> card;
    };
    const std::vector<Case> cases = {
        {"the second of two cards", twoCards, "Ableton Push 3", 1},
        {"by the long name", twoCards, "usb-0000:00:14.0-2", 1},
        {"the driver name is not the card's name", twoCards, "USB-Audio", std::nullopt},
        {"a name no card has", twoCards, "Ableton Push 3 Audio", std::nullopt},
        {"no cards at all", "--- no soundcards ---\n", "Ableton Push 3", std::nullopt},
        {"lines that are no card", "[Push3]: Ableton Push 3\n x [y]: Ableton Push 3\n", "Ableton Push 3", std::nullopt},
        {"a card number out of any range", "99999999999999999999 [P]: USB-Audio - Ableton Push 3\n", "Ableton Push 3",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        write({{"cards", c.cards}});
        EXPECT_EQ(info().card(c.text), c.card);
    }
    fs::remove(folder.path() / "cards");
    EXPECT_EQ(info().card("Ableton Push 3"), std::nullopt);
}

TEST_F(AudioDeviceInfoTest, TheRateIsThatOfTheNamedCardsRunningStream) {
    struct Case {
        const char* story;
        std::map<std::string, std::string> files;
        std::optional<double> rate;
    };
    const std::vector<Case> cases = {
        {"playback open at 48 kHz; the other card's rate does not count",
         {{"card0/pcm0p/sub0/hw_params", hwParams("rate: 44100 (44100/1)")},
          {"card1/pcm0p/sub0/hw_params", hwParams("rate: 48000 (48000/1)")},
          {"card1/pcm0c/sub0/hw_params", closed}},
         48000},
        {"playback wins over capture",
         {{"card1/pcm0p/sub0/hw_params", hwParams("rate: 96000 (96000/1)")},
          {"card1/pcm0c/sub0/hw_params", hwParams("rate: 44100 (44100/1)")}},
         96000},
        {"only capture open",
         {{"card1/pcm0p/sub0/hw_params", closed}, {"card1/pcm0c/sub0/hw_params", hwParams("rate: 88200 (88200/1)")}},
         88200},
        {"a rate that is a fraction", {{"card1/pcm0p/sub0/hw_params", hwParams("rate: 44100 (88201/2)")}}, 44100.5},
        {"all closed, the endpoint runs: its measured rate is the usual rate next to it",
         {{"card1/pcm0p/sub0/hw_params", closed}, {"card1/stream0", stream("Running", "47999")}}, 48000},
        {"a measured rate far from any usual rate stays as it is",
         {{"card1/stream0", stream("Running", "50000")}}, 50000},
        {"nothing runs: no rate, though the stopped endpoints print one",
         {{"card1/pcm0p/sub0/hw_params", closed}, {"card1/pcm0c/sub0/hw_params", "no setup\n"},
          {"card1/stream0", stream("Stop", "48000")}},
         std::nullopt},
        {"unreadable numbers",
         {{"card1/pcm0p/sub0/hw_params", "rate: fast\n"}, {"card1/pcm1p/sub0/hw_params", "rate: 0 (0/0)\n"},
          {"card1/stream0", "Playback:\n  Status: Running\n    Momentary freq = -1 Hz\n"}},
         std::nullopt},
        {"no folder for the card", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        fs::remove_all(folder.path());
        fs::create_directories(folder.path());
        write(c.files);
        write({{"cards", twoCards}});
        EXPECT_EQ(info().sampleRate("Ableton Push 3"), c.rate);
    }
}

TEST_F(AudioDeviceInfoTest, NoCardOfThatNameMeansNoRate) {
    write({{"cards", twoCards}, {"card1/pcm0p/sub0/hw_params", hwParams("rate: 48000 (48000/1)")}});
    EXPECT_EQ(info().sampleRate("Ableton Push 2"), std::nullopt);
    EXPECT_EQ(AudioDeviceInfo(folder.path() / "missing").sampleRate("Ableton Push 3"), std::nullopt);
}

} // namespace
} // namespace korvel
