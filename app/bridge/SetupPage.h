#pragma once
// The setup page: its General and Audio tabs, the LED and display brightness, and the page built
// from them. Owns the open tab, the brightness and the network-session hook; changes the
// AudioInterface it is given and nothing else; returns what the Push is to be sent.

#include "app/bridge/AudioInterface.h"
#include "core/push/PushSysex.h"
#include "core/screen/ScreenModel.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class SetupPage {
public:
    /// What a turn or press asks for, in this order: messages to the Push as they are,
    /// audio-control messages (traced, and dropped while the Push has no User Port), a hint.
    struct Reply {
        std::vector<Bytes> toPush;
        std::vector<Bytes> audioToPush;
        std::optional<AudioInterface::Hint> hint;
    };
    /// What the General tab shows of the rest of the program, gathered for each build.
    struct Context {
        std::optional<PushSysex::Identity> identity;
        double framesPerSecond = 0;
        ScreenModel::StatusState mackie = ScreenModel::StatusState::off;
        bool launchpadDAWMode = false;
        std::vector<std::string> pressureOptions;
        int pressureSelected = 0;
        bool touchStripModWheel = false;
        double tempo = 0;
        bool tempoFromLogic = false;
        bool tracksAsRows = false;
        bool lpOrientationManual = false;
    };
    /// How many have joined an endpoint's network session; absent when the endpoint has none.
    using ParticipantCount = std::function<std::optional<std::size_t>(std::string_view endpoint)>;

    explicit SetupPage(AudioInterface& audio) : audio_(audio) {}

    /// 0 for General, 1 for Audio.
    int tab() const { return tab_; }
    bool audioTabOpen() const { return tab_ == 1; }
    int ledBrightness() const { return ledBrightness_; }
    int displayBrightness() const { return displayBrightness_; }
    /// The brightness as loaded; nothing is sent until the Push next connects.
    void setBrightness(int led, int display);
    /// The user's brightness, for the Push at every connection.
    std::vector<Bytes> brightnessMessages() const;
    void setNetworkParticipants(ParticipantCount count) { networkParticipants_ = std::move(count); }

    /// Encoder 0–7 turned while the page is open: every one on the Audio tab, the brightness on
    /// the General tab; absent for the General tab's other entries, which are not this page's.
    std::optional<Reply> turn(int encoder, int delta, bool fine, TimePoint now);
    /// Upper button 0–7: the first two choose the tab. The page takes every upper button.
    Reply pressUpper(int index, bool pressed);
    /// Lower button 0–7: the first links the inputs on the Audio tab. The page takes every one.
    Reply pressLower(int index, bool pressed, TimePoint now);

    /// Both tabs: the tab labels, then the open tab.
    void build(ScreenModel& model, const Context& context, TimePoint now) const;
    /// The Audio tab's header, groups and columns.
    void buildAudio(ScreenModel& model, TimePoint now) const;

private:
    void buildGeneral(ScreenModel& model, const Context& context) const;

    AudioInterface& audio_;
    int tab_ = 0;
    int ledBrightness_ = 127;
    int displayBrightness_ = 255;
    ParticipantCount networkParticipants_;
};

} // namespace korvel
