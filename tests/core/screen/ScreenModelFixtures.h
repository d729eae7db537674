#pragma once
// A model with every field away from its default and every bar kind, shared by the equality
// and JSON tests: a field that equality or the JSON form forgets shows up against it.

#include "core/screen/ScreenModel.h"
#include "core/screen/ScreenModelJSON.h"

#include <ostream>

namespace korvel {

// Failing comparisons print the model as its JSON text instead of raw bytes.
inline void PrintTo(const ScreenModel& model, std::ostream* out) { *out << toJSONText(model); }

} // namespace korvel

namespace korvel::fixtures {

inline ScreenModel richModel() {
    using M = ScreenModel;
    using Bar = M::Column::Bar;
    M m;
    m.mode = "SCALE";
    m.accent = ScreenAccent::scale;
    m.header = "C Major";
    m.headerDetail = "In key";
    m.headerRight = "\u2007\u2007Bar 2 \u00B7 1";
    m.headerHint = "Octave +1";
    m.headerColor = RGB{250, 240, 230};
    m.status = {M::StatusItem("Logic", M::StatusState::ok), M::StatusItem("Clock", M::StatusState::warn)};
    m.topLabels = {M::Label("Layout", ScreenAccent::scale, true), M::Label("", ScreenAccent::scale, false)};
    m.bottomLabels = {M::Label("Root", RGB{1, 2, 3}, false)};
    m.groups = {M::Group(0, 4, "Sends", ScreenAccent::setup), M::Group(4, 2, "Neutral")};

    const Bar bars[] = {
        Bar::level(0.5),
        Bar::meter(0.25, true),
        Bar::pan(0.75),
        Bar::ring(0.125, true),
        Bar::dualLevel(0.7, 0.3),
        Bar::segments(0.6, 5),
        Bar::choice({"Off", "Soft", "Hard"}, 2),
        Bar::keys(3, {0, 2, 4, 5, 7, 9, 11}),
        Bar::status(M::StatusState::off),
        Bar::none(),
    };
    int i = 0;
    for (const Bar& bar : bars) {
        M::Column c;
        c.title = "Param " + std::to_string(i);
        c.subtitle = "sub";
        c.value = "Caf\u00E9";
        c.bar = bar;
        c.color = RGB{static_cast<std::uint8_t>(10 * i), 20, 30};
        c.highlighted = i % 2 == 0;
        c.dim = i % 3 == 0;
        c.badges = {M::Badge("REC", ScreenAccent::rec), M::Badge("M", ScreenAccent::mute)};
        c.bigValue = i % 2 == 1;
        m.columns.push_back(c);
        ++i;
    }
    m.centerText = "Centre";
    m.centerDetail = "Detail";
    m.notification = "Saved";
    m.grid = std::vector<std::vector<RGB>>{{RGB::black, ScreenAccent::loops}, {ScreenAccent::rec}};
    m.curve = std::vector<double>{0.0, 0.5, 1.0};
    return m;
}

} // namespace korvel::fixtures
