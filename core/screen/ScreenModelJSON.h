#pragma once
// A screen model as JSON, so that a page can be stored, compared and rendered by a tool later.
// Writing then reading gives an equal model (texts aside that are not valid UTF-8, see below).

#include "core/screen/ScreenModel.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

/// The model as a JSON object: every field under its own name, absent optionals left out.
nlohmann::json toJSON(const ScreenModel& model);
/// `toJSON` as text: two-space indent, keys sorted, UTF-8. Never throws.
std::string toJSONText(const ScreenModel& model);

/// The model `json` describes, or nullopt when it does not describe one. Never throws.
std::optional<ScreenModel> screenModelFromJSON(const nlohmann::json& json);
/// The same from JSON text; malformed text gives nullopt. Never throws.
std::optional<ScreenModel> screenModelFromJSONText(std::string_view text);

// The form, by example:
//
//   { "mode": "MIX", "accent": "#E8E6E1", "header": "Volume",
//     "status": [ { "text": "Logic", "state": "ok" } ],
//     "topLabels": [ { "text": "Volume", "color": "#E8E6E1", "active": true } ],
//     "groups": [ { "start": 0, "count": 4, "title": "Sends", "color": "#FFB547" } ],
//     "columns": [ { "title": "Bass", "value": "-3.0 dB", "color": "#FF4D4D",
//                    "bar": { "kind": "dualLevel", "first": 0.7, "second": 0.25 },
//                    "badges": [ { "text": "M", "color": "#FFC83D" } ] } ],
//     "notification": "Saved", "grid": [ [ "#000000", "#3DDC84" ] ], "curve": [ 0, 0.5, 1 ] }
//
// - Colours are "#RRGGBB" texts (either case on reading, upper case when written).
// - Floats are JSON numbers; the values JSON cannot hold are the texts "NaN", "Infinity" and
//   "-Infinity". Integers must be JSON integers that fit a signed 32-bit int.
// - A status state is its name: "ok", "warn", "off".
// - A bar is an object with "kind" (the case name: "level", "meter", "pan", "ring",
//   "dualLevel", "segments", "choice", "keys", "status", "none") and its payload under the
//   names level; level, clip; position; position, centered; first, second; level, count;
//   options, selected; root, pitchClasses; state. A kind without a payload has none.
// - Fields of the model and of a column may be left out and take their defaults (a column
//   without "bar" has none). An optional field (centerText, centerDetail, notification, grid,
//   curve, a group's color) left out or null is absent. Labels, status items, badges, groups
//   and bar payloads have no defaults: every key must be there.
// - Any key that is there must have the right type and range, or the whole read gives nullopt.
//   Unknown keys are ignored.
// - Texts that are not valid UTF-8 are written with U+FFFD in place of each invalid sequence;
//   they are the one thing that does not survive the round trip. Dumping a `toJSON` value
//   yourself needs nlohmann::json::error_handler_t::replace for the same reason.

} // namespace korvel
