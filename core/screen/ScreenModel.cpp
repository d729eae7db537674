#include "core/screen/ScreenModel.h"

#include "core/screen/CanonicalText.h"

#include <algorithm>

namespace korvel {

namespace {

bool same(const std::string& a, const std::string& b) { return canonicallyEqual(a, b); }

bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || canonicallyEqual(*a, *b);
}

bool same(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return canonicallyEqual(x, y); });
}

// Indexed by the raw value of the state.
constexpr std::array<std::string_view, 3> statusStateNames{"ok", "warn", "off"};

} // namespace

bool ScreenModel::Label::operator==(const Label& o) const {
    return same(text, o.text) && color == o.color && active == o.active;
}

bool ScreenModel::StatusItem::operator==(const StatusItem& o) const {
    return same(text, o.text) && state == o.state;
}

bool ScreenModel::Badge::operator==(const Badge& o) const { return same(text, o.text) && color == o.color; }

bool ScreenModel::Group::operator==(const Group& o) const {
    return start == o.start && count == o.count && same(title, o.title) && color == o.color;
}

bool ScreenModel::Column::Bar::Choice::operator==(const Choice& o) const {
    return same(options, o.options) && selected == o.selected;
}

bool ScreenModel::Column::operator==(const Column& o) const {
    return same(title, o.title) && same(subtitle, o.subtitle) && same(value, o.value) && bar == o.bar &&
           color == o.color && highlighted == o.highlighted && dim == o.dim && badges == o.badges &&
           bigValue == o.bigValue;
}

bool ScreenModel::operator==(const ScreenModel& o) const {
    return same(mode, o.mode) && accent == o.accent && same(header, o.header) &&
           same(headerDetail, o.headerDetail) && same(headerRight, o.headerRight) &&
           same(headerHint, o.headerHint) && headerColor == o.headerColor && status == o.status &&
           topLabels == o.topLabels && bottomLabels == o.bottomLabels && groups == o.groups &&
           columns == o.columns && same(centerText, o.centerText) && same(centerDetail, o.centerDetail) &&
           same(notification, o.notification) && grid == o.grid && curve == o.curve;
}

std::string_view name(ScreenModel::StatusState state) {
    const auto raw = static_cast<std::size_t>(state);
    return raw < statusStateNames.size() ? statusStateNames[raw] : std::string_view{};
}

std::optional<ScreenModel::StatusState> statusStateFromName(std::string_view text) {
    for (ScreenModel::StatusState state : allStatusStates)
        if (name(state) == text) return state;
    return std::nullopt;
}

} // namespace korvel
