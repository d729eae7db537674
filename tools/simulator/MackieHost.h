#pragma once
// The host end of a Mackie Control link, played the way Logic plays it towards korvel's "Push3 MCU":
// it answers the surface's connection query, and once the surface confirms it writes sixteen named
// tracks (eight at a time) into the LCD, sets faders, LEDs and the time display, sends meters while
// playing, and reacts to presses like a DAW. A touched fader follows the surface and is echoed back;
// a fader moved without a touch is put back; a released fader stays where it was left.
// No I/O and no clock of its own: the simulator passes the time in.

#include "core/midi/MIDIMessage.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::simulator {

class MackieHost {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr int stripCount = 8;
    static constexpr int trackCount = 16;
    static constexpr int master = 8; // fader index of the master fader

    struct Result {
        std::vector<MIDIMessage> replies; // to send to the surface at once, in order
        std::optional<std::string> note;  // a line for the log
    };
    struct Track {
        std::string name;
        std::uint16_t fader = 0;
        bool mute = false, solo = false, armed = false;
    };

    MackieHost();

    /// What a host sends first when it finds the surface: the device query.
    std::vector<MIDIMessage> hello();
    /// Applies one message from the surface.
    Result handle(const MIDIMessage& message);
    /// Meters and the song position while playing; a keep-alive otherwise. Call every ~100 ms.
    std::vector<MIDIMessage> tick(TimePoint now);
    /// Everything the surface shows, written afresh: LCD, faders, LEDs, time display.
    std::vector<MIDIMessage> session() const;

    /// The answer to a connection query's four challenge bytes, as Mackie documents it.
    static std::array<std::uint8_t, 4> challengeResponse(const std::array<std::uint8_t, 4>& challenge);
    /// The text the host writes under a strip for a fader position; at most 6 characters.
    static std::string levelText(std::uint16_t fader);

    bool connected() const { return connected_; }
    int queriesAnswered() const { return queriesAnswered_; }
    int bank() const { return bank_; }
    bool playing() const { return playing_; }
    bool recording() const { return recording_; }
    bool touched(int fader) const { return touched_[static_cast<std::size_t>(fader)]; }
    /// Fader 0–7 of the current bank, or 8 the master.
    std::uint16_t fader(int index) const;
    const Track& track(int strip) const { return tracks_[static_cast<std::size_t>(bank_ + strip)]; }
    int selectedTrack() const { return selected_; }
    /// The last meter level sent per strip, 0–12.
    const std::array<int, stripCount>& meters() const { return meters_; }
    /// The song position the time display shows, as bar and beat.
    int bar() const { return bar_; }
    int beat() const { return beat_; }

private:
    Track& bankTrack(int strip) { return tracks_[static_cast<std::size_t>(bank_ + strip)]; }
    void handleSysex(const Bytes& bytes, Result& result);
    void press(std::uint8_t note, Result& result);
    void moveFader(int index, std::uint16_t value, Result& result);
    std::vector<MIDIMessage> stripLEDs(int strip) const;
    std::vector<MIDIMessage> transportLEDs() const;
    std::vector<MIDIMessage> timeDigits() const;
    MIDIMessage lcdCell(int strip, bool lower) const;
    void setFader(int index, std::uint16_t value);

    std::array<Track, trackCount> tracks_;
    std::uint16_t masterFader_ = 12288;
    std::array<bool, stripCount + 1> touched_{};
    std::array<int, stripCount> meters_{};
    int bank_ = 0;
    int selected_ = 0;
    bool connected_ = false;
    int queriesAnswered_ = 0;
    bool playing_ = false, recording_ = false, smpte_ = false, cycle_ = false, click_ = false;
    int bar_ = 1, beat_ = 1;
    std::optional<TimePoint> lastBeat_;
    std::optional<TimePoint> lastKeepAlive_;
    unsigned meterPhase_ = 0;
};

} // namespace korvel::simulator
