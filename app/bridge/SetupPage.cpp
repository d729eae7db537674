// The setup page: choosing its tab, the brightness encoders, and how both tabs look.
#include "app/bridge/SetupPage.h"

#include "app/bridge/PageColumn.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <fmt/printf.h>

namespace korvel {

namespace {

using Bar = ScreenModel::Column::Bar;
using State = ScreenModel::StatusState;

constexpr RGB setupTabLabel{242, 242, 239};
constexpr int ledBrightnessMax = 127;
// The floor of 10 keeps a turn from making the display wholly dark; at that floor the page reads
// 4%, from 10 * 100.0 / 255 = 3.9 rounded.
constexpr int displayBrightnessMin = 10, displayBrightnessMax = 255;
constexpr int levelMax = 255;
constexpr const char* unknown = "…";

// Rounds to the nearest whole percent. The 100.0 makes the sum floating-point: 191 of 255 gives
// 74.9 and reads "75%", where integer division would cut it to 74.
std::string percent(int value, int full) {
    return std::to_string(std::lround(value * 100.0 / full)) + "%";
}

} // namespace

// Stores both values as given. Only turn() clamps, so the caller must pass values already in
// range.
void SetupPage::setBrightness(int led, int display) {
    ledBrightness_ = led;
    displayBrightness_ = display;
}

std::vector<Bytes> SetupPage::brightnessMessages() const {
    return {PushSysex::setLEDBrightness(ledBrightness_), PushSysex::setDisplayBrightness(displayBrightness_)};
}

// On the Audio tab every encoder goes to the AudioInterface, so a Reply always comes back there,
// even an empty one. On the General tab `fine` and `now` play no part.
std::optional<SetupPage::Reply> SetupPage::turn(int i, int delta, bool fine, TimePoint now) {
    if (tab_ == 1) {
        AudioInterface::TurnResult turned = audio_.turn(i, delta, fine, now);
        // The first list stays empty: these are audio-control messages and belong in the second,
        // which is handled differently on the way to the Push.
        return Reply{{}, std::move(turned.toPush), std::move(turned.hint)};
    }
    switch (i) {
    case 0:
        // Each step moves the value by 2, and the clamp holds it at the ends: 126 turned up by one
        // gives 128, stored as 127. The message carries the resulting value, not the change, and
        // goes out even when the clamp left it the same.
        ledBrightness_ = std::clamp(ledBrightness_ + 2 * delta, 0, ledBrightnessMax);
        return Reply{{PushSysex::setLEDBrightness(ledBrightness_)}, {}, {}};
    case 1:
        displayBrightness_ =
            std::clamp(displayBrightness_ + 4 * delta, displayBrightnessMin, displayBrightnessMax);
        return Reply{{PushSysex::setDisplayBrightness(displayBrightness_)}, {}, {}};
    // Absent differs from an empty Reply: it tells the caller that the turn was not handled here.
    default: return std::nullopt;
    }
}

// Acts on the press alone; the release and the other six buttons give an empty Reply. Pressing
// Audio returns the request messages each time, even when that tab is already open.
SetupPage::Reply SetupPage::pressUpper(int i, bool pressed) {
    if (!pressed || (i != 0 && i != 1)) return {};
    tab_ = i;
    return {{}, i == 1 ? AudioInterface::request() : std::vector<Bytes>{}, {}};
}

// The tab is checked because build() labels this button only on the Audio tab; on General a press
// must not change the link unseen.
SetupPage::Reply SetupPage::pressLower(int i, bool pressed, TimePoint now) {
    if (!pressed || i != 0 || tab_ != 1) return {};
    return {{}, audio_.toggleLink(now), {}};
}

// Hand in a model without columns: buildGeneral() appends its own, while buildAudio() replaces
// whatever is there.
void SetupPage::build(ScreenModel& model, const Context& context, TimePoint now) const {
    model.mode = "SETUP";
    model.topLabels = {{"General", setupTabLabel, tab_ == 0}, {"Audio", setupTabLabel, tab_ == 1}};
    if (tab_ == 1) {
        model.accent = ScreenAccent::audio;
        const bool linked = audio_.linked();
        model.bottomLabels = {{linked ? "Linked 1 & 2" : "Link 1 & 2", ScreenAccent::audio, linked}};
        buildAudio(model, now);
        return;
    }
    buildGeneral(model, context);
}

void SetupPage::buildGeneral(ScreenModel& model, const Context& context) const {
    const RGB accentColor = ScreenAccent::setup;
    model.accent = accentColor;
    model.header = "General";
    const auto& identity = context.identity;
    model.headerDetail = identity ? "Push 3 \u00B7 fw " + identity->firmwareString() + " \u00B7 sn " +
                                        std::to_string(identity->serial)
                                  : "Push 3 (not identified)";
    model.headerRight = fmt::sprintf("%.0f fps", context.framesPerSecond);
    // Each group gives its first column, its width and its title. Together they span columns 0 to
    // 7, so the order of the push_back calls below must match.
    model.groups = {{0, 2, "Brightness"}, {2, 2, "Controls"}, {4, 1, "Tempo"}, {5, 3, "Connections"}};

    const State mackie = context.mackie;
    const bool daw = context.launchpadDAWMode;
    // Every state other than off and warn reads as "Online".
    const char* mackieText = mackie == State::off    ? "Waiting"
                             : mackie == State::warn ? "Not listening"
                                                     : "Online";

    auto& c = model.columns;
    // The first two columns stand in the order of the encoders that turn() handles, 0 for the LEDs
    // and 1 for the display.
    c.push_back(
        pageColumn("LEDs", percent(ledBrightness_, 127), Bar::segments(ledBrightness_ / 127.0, 10), accentColor));
    c.push_back(pageColumn("Display", percent(displayBrightness_, 255),
                       Bar::segments(displayBrightness_ / 255.0, 10), accentColor));
    c.push_back(
        pageColumn("Pressure", "", Bar::choice(context.pressureOptions, context.pressureSelected), accentColor));
    c.push_back(pageColumn("Touch strip", "",
                       Bar::choice({"Pitch bend", "Mod wheel"}, context.touchStripModWheel ? 1 : 0),
                       accentColor));
    ScreenModel::Column bpm =
        pageColumn("BPM", std::to_string(std::lround(context.tempo)), Bar::none(), accentColor, true);
    bpm.subtitle = context.tempoFromLogic ? "from Logic" : "from Push";
    c.push_back(std::move(bpm));
    // The hook is tested first, since calling an empty std::function throws. Without a hook or a
    // session the subtitle stays empty; a session nobody has joined still shows "network: 0".
    const auto networkSubtitle = [this](std::string_view endpoint) {
        const auto joined = networkParticipants_ ? networkParticipants_(endpoint) : std::nullopt;
        return joined ? fmt::format("network: {}", *joined) : std::string();
    };
    ScreenModel::Column mackieColumn = pageColumn("Mackie", mackieText, Bar::status(mackie), accentColor);
    mackieColumn.subtitle = networkSubtitle("Push3 MCU");
    c.push_back(std::move(mackieColumn));
    ScreenModel::Column launchpad = pageColumn("Launchpad", daw ? "DAW mode" : "Waiting",
                                           Bar::status(daw ? State::ok : State::off), accentColor);
    launchpad.subtitle = networkSubtitle("LPProMK3 DAW");
    c.push_back(std::move(launchpad));
    ScreenModel::Column loops =
        pageColumn("Live Loops", context.tracksAsRows ? "Rotated" : "As sent", Bar::none(), accentColor);
    loops.subtitle = context.lpOrientationManual ? "manual" : "auto";
    c.push_back(std::move(loops));
}

void SetupPage::buildAudio(ScreenModel& model, TimePoint t) const {
    using Column = ScreenModel::Column;
    const AudioReadings& audio = audio_.readings();
    const bool linked = audio_.linked();
    model.header = "Audio";
    model.headerDetail = "Push 3 audio interface";

    // Cleared first because the groups are appended below, and a model that already had some would
    // keep them.
    model.groups.clear();
    if (linked) {
        model.groups.emplace_back(0, 4, "Inputs 1 & 2 · linked", ScreenAccent::audio);
    } else {
        model.groups.emplace_back(0, 2, "Input 1");
        model.groups.emplace_back(2, 2, "Input 2");
    }
    model.groups.emplace_back(4, 3, "Output");
    model.groups.emplace_back(7, 1, "Clock");

    const std::vector<std::string> typeNames(PushAudio::preampTypes.begin(), PushAudio::preampTypes.end());
    std::vector<Column> columns(8);
    for (Column& c : columns)
        c.color = ScreenAccent::audio;

    // Input i fills columns 2i and 2i + 1, so the second input takes 2 and 3.
    for (std::size_t i = 0; i < 2; ++i) {
        Column& type = columns[2 * i];
        type.title = "Type";
        type.dim = i == 1 && linked;
        if (const auto v = audio.inputType[i])
            type.bar = Bar::choice(typeNames, *v);
        else
            type.value = unknown;

        Column& gain = columns[2 * i + 1];
        gain.title = "Gain";
        gain.dim = i == 1 && linked;
        if (const auto g = audio.inputGainDB[i]) {
            gain.value = fmt::sprintf("+%.1f dB", *g);
            gain.bar = Bar::level(*g / PushAudio::maxGainDB);
        } else {
            gain.value = unknown;
        }
        // Must follow the lines that set dim and color, as it overrides both: a clip on the dimmed
        // second input of a linked pair still shows at full strength. The mark is gone once t
        // reaches clipUntil.
        if (t < audio.clipUntil[i]) {
            gain.badges.emplace_back("CLIP", ScreenAccent::rec);
            gain.color = ScreenAccent::rec;
            gain.dim = false;
        }
    }

    const std::array<std::pair<const char*, std::optional<int>>, 2> outputs = {
        {{"Main", audio.mainLevel}, {"Phones", audio.phonesLevel}}};
    for (std::size_t i = 0; i < 2; ++i) {
        Column& out = columns[4 + i];
        out.title = outputs[i].first;
        if (const auto level = outputs[i].second) {
            out.value = fmt::sprintf("%.1f dB", PushAudio::dB(*level));
            // The bar follows the raw level, not the decibels: 51 of 255 fills a fifth. Without
            // the cast, integer division would give 0 for everything below 255.
            out.bar = Bar::level(static_cast<double>(*level) / levelMax);
        } else {
            out.value = unknown;
        }
    }

    Column& routing = columns[6];
    routing.title = "Routing";
    // The sign is checked before the cast, which would turn a negative value into a huge index. A
    // value outside the table shows as unknown.
    if (const auto r = audio.routing;
        r && *r >= 0 && static_cast<std::size_t>(*r) < PushAudio::routingOptions.size()) {
        const PushAudio::RoutingOption& option = PushAudio::routingOptions[static_cast<std::size_t>(*r)];
        routing.subtitle = "Phones " + std::string(option.phones);
        routing.value = "Out " + std::string(option.main);
    } else {
        routing.value = unknown;
    }

    Column& rate = columns[7];
    rate.title = "Sample rate";
    rate.subtitle = "set in Logic";
    // A sample rate given directly wins; the Push's index is looked up only when there is none.
    std::optional<double> hertz = audio.sampleRate;
    // The Push may report a rate value it has no entry for; that is no rate either.
    if (const auto index = audio.pushRateIndex;
        !hertz && index && *index >= 0 && static_cast<std::size_t>(*index) < PushAudio::sampleRates.size())
        hertz = PushAudio::sampleRates[static_cast<std::size_t>(*index)];
    if (hertz) {
        // %g drops trailing zeros: 44100 reads "44.1 kHz" and 48000 reads "48 kHz".
        rate.value = fmt::sprintf("%g kHz", *hertz / 1000);
        rate.bigValue = true;
    } else {
        rate.value = unknown;
    }

    model.columns = std::move(columns);
}

} // namespace korvel
