#include "core/color/TrackPalette.h"

namespace korvel {

const std::array<TrackPalette::Entry, TrackPalette::count> TrackPalette::entries = {{
    {"Red", {229, 72, 77}},
    {"Orange", {247, 107, 21}},
    {"Amber", {255, 178, 36}},
    {"Yellow", {245, 217, 10}},
    {"Lime", {153, 213, 42}},
    {"Green", {70, 167, 88}},
    {"Teal", {18, 165, 148}},
    {"Cyan", {5, 162, 194}},
    {"Sky", {124, 226, 254}},
    {"Blue", {0, 144, 255}},
    {"Indigo", {62, 99, 221}},
    {"Violet", {142, 78, 198}},
    {"Purple", {171, 74, 186}},
    {"Pink", {214, 64, 159}},
    {"Brown", {173, 127, 88}},
    {"Grey", {139, 141, 152}},
}};

namespace {

// Unsigned arithmetic keeps the low four bits of the two's-complement result without
// overflow, whatever the arguments.
constexpr int wrap(unsigned i) {
    return static_cast<int>(i & (TrackPalette::count - 1));
}

} // namespace

RGB TrackPalette::color(int i) {
    return entries[wrap(static_cast<unsigned>(i))].color;
}

std::string_view TrackPalette::name(int i) {
    return entries[wrap(static_cast<unsigned>(i))].name;
}

int TrackPalette::step(std::optional<int> from, int by) {
    if (!from) return by < 0 ? count - 1 : 0;
    return wrap(static_cast<unsigned>(*from) + static_cast<unsigned>(by));
}

} // namespace korvel
