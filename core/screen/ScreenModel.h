#pragma once
// Everything shown on the Push 3's 960 × 160 display, as plain data: the bridge builds one per
// tick, hands a copy to the display thread, and the renderer draws it. No drawing logic and no
// pixel geometry live here. The renderer skips a frame when the new model equals the last one
// drawn, so every visible change must change some field, and equality must stay cheap.

#include "core/color/RGB.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvel {

struct ScreenModel {
    enum class StatusState : std::uint8_t { ok = 0, warn = 1, off = 2 };

    /// A soft-button label. Active: a filled chip in `color` (a thin edge bar when `text` is
    /// empty). Inactive: a faint edge line with the text in `color`; nothing when `text` is empty.
    struct Label {
        std::string text;
        RGB color;
        bool active;

        Label(std::string text, RGB color, bool active) : text(std::move(text)), color(color), active(active) {}
        bool operator==(const Label&) const;
    };

    /// A status indicator at the right end of the header: a coloured dot and the text.
    struct StatusItem {
        std::string text;
        StatusState state;

        StatusItem(std::string text, StatusState state) : text(std::move(text)), state(state) {}
        bool operator==(const StatusItem&) const;
    };

    /// A small filled tag at the start of a column's second line.
    struct Badge {
        std::string text;
        RGB color;

        Badge(std::string text, RGB color) : text(std::move(text)), color(color) {}
        bool operator==(const Badge&) const;
    };

    /// A titled band above the columns in slots start to start + count − 1. An absent colour
    /// means neutral (secondary text colour, hairline rule). The title is drawn upper-cased.
    struct Group {
        int start;
        int count;
        std::string title;
        std::optional<RGB> color;

        Group(int start, int count, std::string title, std::optional<RGB> color = std::nullopt)
            : start(start), count(count), title(std::move(title)), color(color) {}
        bool operator==(const Group&) const;
    };

    struct Column {
        /// The graphic between a column's text lines. Floats compare numerically, so a payload
        /// holding NaN equals nothing, itself included.
        struct Bar {
            struct Level {
                double level; // 0–1
                bool operator==(const Level&) const = default;
            };
            struct Meter {
                double level; // 0–1; 12 segments
                bool clip;    // lights the last segment
                bool operator==(const Meter&) const = default;
            };
            struct Pan {
                double position; // 0 left, 0.5 centre, 1 right
                bool operator==(const Pan&) const = default;
            };
            struct Ring {
                double position; // 0–1 over 270 degrees
                bool centered;   // fills from the top
                bool operator==(const Ring&) const = default;
            };
            struct DualLevel {
                double first;  // level bar with a position marker
                double second; // thin meter under it
                bool operator==(const DualLevel&) const = default;
            };
            struct Segments {
                double level; // 0–1; the first ceil(level × count) segments are lit
                int count;
                bool operator==(const Segments&) const = default;
            };
            struct Choice {
                std::vector<std::string> options;
                int selected;
                bool operator==(const Choice&) const;
            };
            struct Keys {
                int root;
                std::vector<int> pitchClasses;
                bool operator==(const Keys&) const = default;
            };
            struct Status {
                StatusState state;
                bool operator==(const Status&) const = default;
            };
            struct None {
                bool operator==(const None&) const = default;
            };

            using Value = std::variant<Level, Meter, Pan, Ring, DualLevel, Segments, Choice, Keys, Status, None>;
            Value value = None{};

            static Bar level(double level) { return {Level{level}}; }
            static Bar meter(double level, bool clip) { return {Meter{level, clip}}; }
            static Bar pan(double position) { return {Pan{position}}; }
            static Bar ring(double position, bool centered) { return {Ring{position, centered}}; }
            static Bar dualLevel(double first, double second) { return {DualLevel{first, second}}; }
            static Bar segments(double level, int count) { return {Segments{level, count}}; }
            static Bar choice(std::vector<std::string> options, int selected) {
                return {Choice{std::move(options), selected}};
            }
            static Bar keys(int root, std::vector<int> pitchClasses) { return {Keys{root, std::move(pitchClasses)}}; }
            static Bar status(StatusState state) { return {Status{state}}; }
            static Bar none() { return {None{}}; }

            template <class T> const T* as() const { return std::get_if<T>(&value); }

            bool operator==(const Bar&) const = default;
        };

        std::string title;        // parameter or track name
        std::string subtitle;     // after any badges
        std::string value;        // bottom line
        Bar bar;                  // none
        RGB color{120, 120, 120}; // top strip, highlight card, bar fill
        bool highlighted = false; // tinted card, thicker strip, bold title
        bool dim = false;         // greyed out
        std::vector<Badge> badges;
        bool bigValue = false; // value in size 22 instead of 15

        bool operator==(const Column&) const;
    };

    std::string mode;              // page tag in a tinted pill; empty: no pill
    RGB accent{120, 200, 255};     // tints the pills, the notification bar and the curve
    std::string header;            // page title
    std::string headerDetail;      // after the title, only while headerHint is empty
    std::string headerRight;       // right-aligned, only while headerHint is empty
    std::string headerHint;        // transient hint; replaces headerDetail and headerRight
    RGB headerColor = RGB::white;  // white means the theme's primary text colour
    std::vector<StatusItem> status;
    std::vector<Label> topLabels;    // slot order; the renderer draws the first eight
    std::vector<Label> bottomLabels; // slot order; the renderer draws the first eight
    std::vector<Group> groups;
    std::vector<Column> columns;             // slot order; the renderer draws the first eight
    std::optional<std::string> centerText;   // only when grid is absent and columns empty
    std::optional<std::string> centerDetail; // smaller line under centerText
    std::optional<std::string> notification; // present, even empty, means shown over the page
    std::optional<std::vector<std::vector<RGB>>> grid; // up to 8 × 8, row 0 at the bottom
    std::optional<std::vector<double>> curve;          // values 0–1; drawn with two or more points

    /// Memberwise in declaration order, stopping at the first difference. Texts compare as
    /// Unicode (canonically equivalent texts are equal); absent differs from empty.
    bool operator==(const ScreenModel&) const;
};

inline constexpr std::array<ScreenModel::StatusState, 3> allStatusStates{
    ScreenModel::StatusState::ok, ScreenModel::StatusState::warn, ScreenModel::StatusState::off};

/// "ok", "warn" or "off".
std::string_view name(ScreenModel::StatusState state);
/// The state named by `name`, or nullopt.
std::optional<ScreenModel::StatusState> statusStateFromName(std::string_view name);

/// The pages' accent colours.
namespace ScreenAccent {
inline constexpr RGB mix{232, 230, 225};
inline constexpr RGB device{90, 170, 255};
inline constexpr RGB scale{167, 139, 250};
inline constexpr RGB setup{255, 181, 71};
inline constexpr RGB audio{45, 212, 191};
inline constexpr RGB loops{61, 220, 132};
inline constexpr RGB user{154, 158, 166};
inline constexpr RGB rec{255, 77, 77};
inline constexpr RGB mute{255, 200, 61};
inline constexpr RGB solo{77, 157, 255};
inline constexpr RGB stereoOut{111, 214, 255};
inline constexpr RGB master{255, 193, 77};
} // namespace ScreenAccent

} // namespace korvel
