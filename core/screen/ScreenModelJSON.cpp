/*
 * Turns a ScreenModel into a JSON object and reads one back, refusing the whole model when one
 * value in it is refused. Writing is a set of plain functions for the nested types, which toJSON
 * combines. Reading goes through Parse<T>::from: key and keyOr look a field up and pass it to the
 * Parse of its type, and a nullopt from an inner value climbs through every caller above it. The
 * two halves spell out their key names and bar kinds separately, so a new field has to be added to
 * both. Inner types are specialised before the outer types that use them.
 */
#include "core/screen/ScreenModelJSON.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace korvel {

namespace {

using nlohmann::json;
using Label = ScreenModel::Label;
using StatusItem = ScreenModel::StatusItem;
using Badge = ScreenModel::Badge;
using Group = ScreenModel::Group;
using Column = ScreenModel::Column;
using Bar = ScreenModel::Column::Bar;
using StatusState = ScreenModel::StatusState;

// Inherits the call operator of every lambda it is built from, so std::visit picks the one that
// takes the variant's current alternative. A payload type without a lambda in bar() fails to
// compile.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
// clang before 17 deduces no aggregate template arguments without the guide.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// Bar kinds by variant index.
constexpr std::array<const char*, 10> barKinds{"level",    "meter",  "pan",  "ring",   "dualLevel",
                                               "segments", "choice", "keys", "status", "none"};
// Catches a payload type added without a name, but not a different order: with "pan" and "ring"
// swapped above, this still compiles and both bars are written under the wrong kind.
static_assert(barKinds.size() == std::variant_size_v<Bar::Value>);

// ---- Writing

json number(double v) {
    // JSON has no literal for NaN or the infinities, and the library would dump them as null,
    // which Parse<double> refuses. The texts must match the ones compared there letter for letter.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return v;
}

// Zero padding keeps the text at the seven characters Parse<RGB> insists on: 255, 181, 71 gives
// "#FFB547", and a channel of 7 gives "07".
json color(RGB c) { return fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b); }

// The library takes a braced list of pairs that each begin with a string as an object rather than
// an array.
json label(const Label& l) { return {{"text", l.text}, {"color", color(l.color)}, {"active", l.active}}; }

json statusItem(const StatusItem& s) { return {{"text", s.text}, {"state", name(s.state)}}; }

json badge(const Badge& b) { return {{"text", b.text}, {"color", color(b.color)}}; }

json group(const Group& g) {
    json out{{"start", g.start}, {"count", g.count}, {"title", g.title}};
    // A neutral group is written without the key, which the optional form of keyOr reads back as
    // absent.
    if (g.color) out["color"] = color(*g.color);
    return out;
}

json bar(const Bar& b) {
    // Each lambda returns a json object holding just the payload; std::visit needs the same return
    // type from all of them.
    json out = std::visit(
        Overloaded{
            [](const Bar::Level& p) { return json{{"level", number(p.level)}}; },
            [](const Bar::Meter& p) { return json{{"level", number(p.level)}, {"clip", p.clip}}; },
            [](const Bar::Pan& p) { return json{{"position", number(p.position)}}; },
            [](const Bar::Ring& p) { return json{{"position", number(p.position)}, {"centered", p.centered}}; },
            [](const Bar::DualLevel& p) { return json{{"first", number(p.first)}, {"second", number(p.second)}}; },
            [](const Bar::Segments& p) { return json{{"level", number(p.level)}, {"count", p.count}}; },
            [](const Bar::Choice& p) { return json{{"options", p.options}, {"selected", p.selected}}; },
            [](const Bar::Keys& p) { return json{{"root", p.root}, {"pitchClasses", p.pitchClasses}}; },
            [](const Bar::Status& p) { return json{{"state", name(p.state)}}; },
            [](const Bar::None&) { return json::object(); },
        },
        b.value);
    // Added after the visit so that no lambda has to name its own kind. No payload has a field
    // called "kind", so nothing is overwritten.
    out["kind"] = barKinds[b.value.index()];
    return out;
}

template <class T, class F> json list(const std::vector<T>& items, F&& each) {
    // Starts as an array rather than a default json, which is null: an empty vector must be
    // written as [], since Parse<std::vector<T>> refuses null and an optional field would come
    // back absent instead of empty.
    json out = json::array();
    for (const T& item : items) out.push_back(each(item));
    return out;
}

json column(const Column& c) {
    // Fields are written even when they hold their defaults, so changing a default in Column does
    // not change what already stored JSON means.
    return {{"title", c.title},
            {"subtitle", c.subtitle},
            {"value", c.value},
            {"bar", bar(c.bar)},
            {"color", color(c.color)},
            {"highlighted", c.highlighted},
            {"dim", c.dim},
            {"badges", list(c.badges, badge)},
            {"bigValue", c.bigValue}};
}

// ---- Reading. Each parser gives nullopt when the JSON does not have the shape it needs.

template <class T> struct Parse;

// A key that may be left out: then `out` keeps its default.
template <class T> bool keyOr(const json& object, const char* key, T& out) {
    // On a json that is not an object, find gives end(), which looks the same as a key left out.
    // Callers therefore check is_object first.
    const auto it = object.find(key);
    if (it == object.end()) return true;
    // A null ends up here and is refused, unlike in the overload for optionals. On failure `out`
    // is left as it was.
    std::optional<T> v = Parse<T>::from(*it);
    if (!v) return false;
    out = std::move(*v);
    return true;
}

// An optional field: left out or null is absent.
template <class T> bool keyOr(const json& object, const char* key, std::optional<T>& out) {
    // Overload resolution prefers this form for a std::optional field because it is the more
    // specialised one; the general form would need a Parse<std::optional<T>>, which is not
    // defined.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out.reset();
        return true;
    }
    std::optional<T> v = Parse<T>::from(*it);
    if (!v) return false;
    out = std::move(v);
    return true;
}

// A key that must be there.
template <class T> std::optional<T> key(const json& object, const char* name) {
    // A missing key and a value of the wrong shape give the same nullopt, since the callers refuse
    // the object in both cases.
    const auto it = object.find(name);
    if (it == object.end()) return std::nullopt;
    return Parse<T>::from(*it);
}

template <> struct Parse<std::string> {
    static std::optional<std::string> from(const json& j) {
        // The type is checked first because get_ref throws on a mismatch.
        if (!j.is_string()) return std::nullopt;
        return j.get_ref<const std::string&>();
    }
};

template <> struct Parse<bool> {
    static std::optional<bool> from(const json& j) {
        if (!j.is_boolean()) return std::nullopt;
        return j.get<bool>();
    }
};

template <> struct Parse<int> {
    static std::optional<int> from(const json& j) {
        // Tested before is_number_integer, which is true for unsigned values as well. Read as a
        // signed 64-bit number, 18446744073709551615 would turn into -1 and pass the range check.
        if (j.is_number_unsigned()) {
            const auto v = j.get<std::uint64_t>();
            // The comparison is made in 64 bits before narrowing: 2147483647 passes, 2147483648 is
            // refused.
            if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
            return static_cast<int>(v);
        }
        if (j.is_number_integer()) {
            const auto v = j.get<std::int64_t>();
            if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
            return static_cast<int>(v);
        }
        // Numbers written with a fraction or exponent are floats to the library and end here, so
        // 3.0 is not accepted for an int.
        return std::nullopt;
    }
};

template <> struct Parse<double> {
    static std::optional<double> from(const json& j) {
        // Integers count too: the 0 and 1 in a curve of [0, 0.5, 1] become 0.0 and 1.0.
        if (j.is_number()) return j.get<double>();
        if (!j.is_string()) return std::nullopt;
        const auto& text = j.get_ref<const std::string&>();
        if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
        if (text == "Infinity") return std::numeric_limits<double>::infinity();
        if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
        return std::nullopt;
    }
};

template <> struct Parse<RGB> {
    static std::optional<RGB> from(const json& j) {
        if (!j.is_string()) return std::nullopt;
        const auto& text = j.get_ref<const std::string&>();
        // The length is tested first, so text[0] is not reached for an empty text. Short forms
        // such as "#FFF" are refused.
        if (text.size() != 7 || text[0] != '#') return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 1; i < text.size(); ++i) {
            const char c = text[i];
            std::uint32_t digit;
            if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else return std::nullopt;
            // Each digit moves the earlier ones up by four bits: after "#FF" the value is 255, and
            // a following 4 makes it 255 × 16 + 4 = 4084. Six digits fill 24 bits, so 32 are
            // enough.
            value = value << 4 | digit;
        }
        return RGB::hex(value);
    }
};

template <> struct Parse<StatusState> {
    static std::optional<StatusState> from(const json& j) {
        if (!j.is_string()) return std::nullopt;
        return statusStateFromName(j.get_ref<const std::string&>());
    }
};

// Works for nested vectors too: the grid is parsed as a vector of rows, each of them a vector of
// RGB.
template <class T> struct Parse<std::vector<T>> {
    static std::optional<std::vector<T>> from(const json& j) {
        if (!j.is_array()) return std::nullopt;
        std::vector<T> out;
        out.reserve(j.size());
        for (const json& element : j) {
            std::optional<T> v = Parse<T>::from(element);
            // One bad element refuses the whole array, because skipping it would shift the later
            // ones into other slots.
            if (!v) return std::nullopt;
            out.push_back(std::move(*v));
        }
        return out;
    }
};

template <> struct Parse<Label> {
    static std::optional<Label> from(const json& j) {
        if (!j.is_object()) return std::nullopt;
        auto text = key<std::string>(j, "text");
        const auto c = key<RGB>(j, "color");
        const auto active = key<bool>(j, "active");
        // Label has no default values to fall back on, so a missing key counts as a failure here.
        if (!text || !c || !active) return std::nullopt;
        return Label(std::move(*text), *c, *active);
    }
};

template <> struct Parse<StatusItem> {
    static std::optional<StatusItem> from(const json& j) {
        if (!j.is_object()) return std::nullopt;
        auto text = key<std::string>(j, "text");
        const auto state = key<StatusState>(j, "state");
        if (!text || !state) return std::nullopt;
        return StatusItem(std::move(*text), *state);
    }
};

template <> struct Parse<Badge> {
    static std::optional<Badge> from(const json& j) {
        if (!j.is_object()) return std::nullopt;
        auto text = key<std::string>(j, "text");
        const auto c = key<RGB>(j, "color");
        if (!text || !c) return std::nullopt;
        return Badge(std::move(*text), *c);
    }
};

template <> struct Parse<Group> {
    static std::optional<Group> from(const json& j) {
        if (!j.is_object()) return std::nullopt;
        const auto start = key<int>(j, "start");
        const auto count = key<int>(j, "count");
        auto title = key<std::string>(j, "title");
        std::optional<RGB> c;
        // A colour that is left out or null leaves `c` empty and passes; one that is there but
        // malformed makes keyOr return false and refuses the group.
        if (!start || !count || !title || !keyOr(j, "color", c)) return std::nullopt;
        return Group(*start, *count, std::move(*title), c);
    }
};

template <> struct Parse<Bar> {
    static std::optional<Bar> from(const json& j) {
        if (!j.is_object()) return std::nullopt;
        const auto kind = key<std::string>(j, "kind");
        if (!kind) return std::nullopt;
        // Short lookups for the payload fields. They capture `j` by reference and are used within
        // this call.
        const auto d = [&](const char* name) { return key<double>(j, name); };
        const auto b = [&](const char* name) { return key<bool>(j, name); };
        const auto i = [&](const char* name) { return key<int>(j, name); };

        // A branch returns as soon as its payload is complete. Otherwise control leaves the chain
        // and reaches the nullopt at the end, as it also does for an unknown kind.
        if (*kind == "level") {
            const auto level = d("level");
            if (level) return Bar::level(*level);
        } else if (*kind == "meter") {
            const auto level = d("level");
            const auto clip = b("clip");
            if (level && clip) return Bar::meter(*level, *clip);
        } else if (*kind == "pan") {
            const auto position = d("position");
            if (position) return Bar::pan(*position);
        } else if (*kind == "ring") {
            const auto position = d("position");
            const auto centered = b("centered");
            if (position && centered) return Bar::ring(*position, *centered);
        } else if (*kind == "dualLevel") {
            const auto first = d("first");
            const auto second = d("second");
            if (first && second) return Bar::dualLevel(*first, *second);
        } else if (*kind == "segments") {
            const auto level = d("level");
            const auto count = i("count");
            if (level && count) return Bar::segments(*level, *count);
        } else if (*kind == "choice") {
            auto options = key<std::vector<std::string>>(j, "options");
            const auto selected = i("selected");
            if (options && selected) return Bar::choice(std::move(*options), *selected);
        } else if (*kind == "keys") {
            const auto root = i("root");
            auto pitchClasses = key<std::vector<int>>(j, "pitchClasses");
            if (root && pitchClasses) return Bar::keys(*root, std::move(*pitchClasses));
        } else if (*kind == "status") {
            const auto state = key<StatusState>(j, "state");
            if (state) return Bar::status(*state);
        } else if (*kind == "none") {
            return Bar::none();
        }
        return std::nullopt;
    }
};

template <> struct Parse<Column> {
    static std::optional<Column> from(const json& j) {
        // Needed because every key is optional: without it a number or an array would look like an
        // object with all keys left out and give a default Column.
        if (!j.is_object()) return std::nullopt;
        Column c;
        // The chain stops at the first key that fails. Fields already filled in do not matter
        // then, since the local Column is dropped.
        const bool ok = keyOr(j, "title", c.title) && keyOr(j, "subtitle", c.subtitle) &&
                        keyOr(j, "value", c.value) && keyOr(j, "bar", c.bar) && keyOr(j, "color", c.color) &&
                        keyOr(j, "highlighted", c.highlighted) && keyOr(j, "dim", c.dim) &&
                        keyOr(j, "badges", c.badges) && keyOr(j, "bigValue", c.bigValue);
        if (!ok) return std::nullopt;
        return c;
    }
};

template <> struct Parse<ScreenModel> {
    static std::optional<ScreenModel> from(const json& j) {
        // As with a column, this check keeps a JSON text such as 5 from being read as a default
        // model. An empty object, in contrast, is a valid default model.
        if (!j.is_object()) return std::nullopt;
        ScreenModel m;
        const bool ok =
            keyOr(j, "mode", m.mode) && keyOr(j, "accent", m.accent) && keyOr(j, "header", m.header) &&
            keyOr(j, "headerDetail", m.headerDetail) && keyOr(j, "headerRight", m.headerRight) &&
            keyOr(j, "headerHint", m.headerHint) && keyOr(j, "headerColor", m.headerColor) &&
            keyOr(j, "status", m.status) && keyOr(j, "topLabels", m.topLabels) &&
            keyOr(j, "bottomLabels", m.bottomLabels) && keyOr(j, "groups", m.groups) &&
            keyOr(j, "columns", m.columns) && keyOr(j, "centerText", m.centerText) &&
            keyOr(j, "centerDetail", m.centerDetail) && keyOr(j, "notification", m.notification) &&
            keyOr(j, "grid", m.grid) && keyOr(j, "curve", m.curve);
        if (!ok) return std::nullopt;
        return m;
    }
};

} // namespace

json toJSON(const ScreenModel& m) {
    json out{{"mode", m.mode},
             {"accent", color(m.accent)},
             {"header", m.header},
             {"headerDetail", m.headerDetail},
             {"headerRight", m.headerRight},
             {"headerHint", m.headerHint},
             {"headerColor", color(m.headerColor)},
             {"status", list(m.status, statusItem)},
             {"topLabels", list(m.topLabels, label)},
             {"bottomLabels", list(m.bottomLabels, label)},
             {"groups", list(m.groups, group)},
             {"columns", list(m.columns, column)}};
    // Tests presence, not content: an empty notification is written as "" and comes back present,
    // which equality tells apart from an absent one.
    if (m.centerText) out["centerText"] = *m.centerText;
    if (m.centerDetail) out["centerDetail"] = *m.centerDetail;
    if (m.notification) out["notification"] = *m.notification;
    // The outer list writes the rows in order, row 0 first, and the inner one writes each row's
    // colours.
    if (m.grid) out["grid"] = list(*m.grid, [](const std::vector<RGB>& row) { return list(row, color); });
    if (m.curve) out["curve"] = list(*m.curve, number);
    return out;
}

std::string toJSONText(const ScreenModel& model) {
    try {
        // The indent is 2, and false leaves non-ASCII characters as UTF-8 instead of escaping
        // them. The library's default error handler would throw on invalid UTF-8.
        return toJSON(model).dump(2, ' ', false, json::error_handler_t::replace);
    } catch (const json::exception&) {
        // Not reached with the replace handler; kept so that nothing escapes the interface.
        return "{}";
    }
}

std::optional<ScreenModel> screenModelFromJSON(const json& j) {
    try {
        return Parse<ScreenModel>::from(j);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<ScreenModel> screenModelFromJSONText(std::string_view text) {
    try {
        // With exceptions off, a syntax error, text after the value or a number too large for a
        // double gives a discarded value instead of a throw.
        const json j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (j.is_discarded()) return std::nullopt;
        return Parse<ScreenModel>::from(j);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace korvel
