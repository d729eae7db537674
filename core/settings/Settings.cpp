/*
 * Reads the text of a settings file into Settings and writes Settings back as text.
 * Settings::decode parses the text, then a Reader moves key after key into a fresh Settings, each
 * through a converter that gives either a value or the words for a refusal. The Reader keeps the
 * first refusal and ignores later reads, so the caller checks once at the end and returns full
 * settings or a reason. Nested objects are read with a Reader of their own, whose problem becomes
 * part of the outer one.
 */
#include "core/settings/Settings.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fmt/format.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace korvel {

namespace {

using nlohmann::json;

// What a value in the file is, for the reason a file is refused: numbers as they read.
std::string describe(const json& value) {
    // Strings, arrays and objects are named by kind without their content, which could be long;
    // numbers are quoted, so that a reason can say "is 300".
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return value.dump();
    }
}

// A conversion gives the field's value, or what the value should have been, or (for a map)
// which of its entries is wrong.
template <class T> struct Converted {
    // A converter fills one of the three members. Reader::store looks at value first, then
    // wrongEntry, and takes expected as the remaining case.
    std::optional<T> value;
    std::string expected;
    std::string wrongEntry;
};
template <class T> Converted<T> wanted(std::string expected) {
    return {std::nullopt, std::move(expected), {}};
}

// A JSON number is an integer when it has no fraction, whichever way the text wrote it
// (3, 3.0 and 3e0 are all 3), and when it fits the field.
template <class Int> Converted<Int> integer(const json& value) {
    using Limits = std::numeric_limits<Int>;
    // Called on a refusal to word the limits: for std::uint8_t it gives "an integer from 0 to
    // 255".
    const auto inRange = [] {
        return fmt::format("an integer from {} to {}", static_cast<long long>(Limits::min()),
                           static_cast<long long>(Limits::max()));
    };
    // The library counts unsigned values as integers too, so they are excluded here and compared
    // as std::uint64_t below. Parsed text reaches this branch with negative numbers.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const auto v = value.get<std::int64_t>();
        if (v < Limits::min() || v > Limits::max()) return wanted<Int>(inRange());
        return {static_cast<Int>(v), {}, {}};
    }
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // Compared without a conversion to a signed type, in which a value above the 64-bit signed
        // maximum would turn negative.
        if (v > static_cast<std::uint64_t>(Limits::max())) return wanted<Int>(inRange());
        return {static_cast<Int>(v), {}, {}};
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // The isfinite test is needed besides the trunc one because infinity equals its own trunc.
        // 3.0 goes on, 3.5 is refused.
        if (!std::isfinite(v) || v != std::trunc(v)) return wanted<Int>("an integer");
        // Must come before the cast, since converting a double outside the target's range is
        // undefined behaviour. 3e9 is whole but too large for an int and stops here.
        if (v < static_cast<double>(Limits::min()) || v > static_cast<double>(Limits::max()))
            return wanted<Int>(inRange());
        return {static_cast<Int>(v), {}, {}};
    }
    return wanted<Int>("an integer");
}

// Only finite numbers: whatever is read must be writable again.
Converted<double> number(const json& value) {
    // An integer is a number as well, so a tempo written as 120 is read as 120.0.
    if (!value.is_number()) return wanted<double>("a number");
    const double v = value.get<double>();
    if (!std::isfinite(v)) return wanted<double>("a finite number");
    return {v, {}, {}};
}

Converted<bool> boolean(const json& value) {
    // 0 and 1 are not taken as false and true.
    if (!value.is_boolean()) return wanted<bool>("true or false");
    return {value.get<bool>(), {}, {}};
}

Converted<std::string> string(const json& value) {
    if (!value.is_string()) return wanted<std::string>("a string");
    return {value.get<std::string>(), {}, {}};
}

using ColorMap = std::map<std::string, int>;
Converted<ColorMap> colorMap(const json& value) {
    if (!value.is_object()) return wanted<ColorMap>("an object of track names and colour numbers");
    ColorMap colors;
    for (const auto& [name, index] : value.items()) {
        // Track colours follow the same integer rules as other fields, so 3.0 is accepted and 2.5
        // refused. The text in v.expected then completes the message, as in: holds a string for
        // "Bass" where an integer belongs.
        const auto v = integer<int>(index);
        if (!v.value)
            return {std::nullopt, {},
                    fmt::format("holds {} for \"{}\" where {} belongs", describe(index), name, v.expected)};
        colors[name] = *v.value;
    }
    return {std::move(colors), {}, {}};
}

Converted<std::vector<std::string>> stringList(const json& value) {
    if (!value.is_array()) return wanted<std::vector<std::string>>("a list of strings");
    std::vector<std::string> list;
    for (const auto& item : value) {
        // Uses wrongEntry rather than expected because the list itself has the right type and one
        // item in it is at fault.
        if (!item.is_string())
            return {std::nullopt, {}, fmt::format("holds {} where a string belongs", describe(item))};
        list.push_back(item.get<std::string>());
    }
    return {std::move(list), {}, {}};
}

// Reads the keys of one object; the first failure makes the whole file unreadable, and says why.
class Reader {
public:
    // Keeps a reference, so the json object must outlive the Reader.
    explicit Reader(const json& object) : object_(object) {}

    // Empty as long as nothing has failed. Fields read before a failure are already changed, so
    // callers drop the target when this is not empty.
    const std::string& problem() const { return problem_; }

    template <class T, class Convert> void required(const char* key, T& field, Convert convert) {
        // Keeps the first problem and turns every later call into a no-op, which lets callers list
        // their reads without a check after each.
        if (!problem_.empty()) return;
        const auto it = object_.find(key);
        if (it == object_.end()) {
            problem_ = fmt::format("{} is missing", key);
            return;
        }
        // A null is not treated as missing here: it goes to the converter, which gives, for
        // instance, "tempo is null, not a number".
        store(key, *it, field, convert);
    }

    template <class T, class Convert> void optional(const char* key, T& field, Convert convert) {
        if (!problem_.empty()) return;
        const auto it = object_.find(key);
        // Left out or null, the field keeps the value it had, which is its default in a fresh
        // object. A value of the wrong type is still a problem.
        if (it == object_.end() || it->is_null()) return;
        store(key, *it, field, convert);
    }

private:
    template <class T, class Convert> void store(const char* key, const json& value, T& field, Convert convert) {
        // The converted type need not be T itself: input1Type is an optional that is assigned from
        // the int that integer<int> gives.
        auto converted = convert(value);
        if (converted.value) {
            field = std::move(*converted.value);
        } else if (!converted.wrongEntry.empty()) {
            problem_ = fmt::format("{} {}", key, converted.wrongEntry);
        } else {
            // With aftertouchMode at 300 this reads "aftertouchMode is 300, not an integer from 0
            // to 255".
            problem_ = fmt::format("{} is {}, not {}", key, describe(value), converted.expected);
        }
    }

    const json& object_;
    std::string problem_;
};

// Where a parse stopped, as a person editing the file counts: line and column from 1.
std::string position(std::string_view text, std::size_t byte) {
    const std::size_t at = std::min(byte, text.size());
    const std::string_view before = text.substr(0, at);
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const auto lineStart = before.rfind('\n');
    const std::size_t column = lineStart == std::string_view::npos ? at : at - lineStart - 1;
    return fmt::format("line {}, column {}", line, column + 1);
}

// Why `text` is not JSON at all.
std::string notJSON(std::string_view text, const json::parse_error& error) {
    // Comes first because blank text also makes the parser report an unexpected end, which would
    // be worded as a file cut short.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "it is empty";
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return fmt::format("it holds a NUL byte at {}", position(text, nul));
    // Zero is handled apart because subtracting 1 from it would wrap around to a huge offset.
    const std::size_t byte = error.byte == 0 ? 0 : error.byte - 1; // the parser counts from 1
    const std::string_view what = error.what();
    // This test and the next rely on the wording of nlohmann's messages. If that wording changed,
    // most such errors would still be reported, but with the general message at the end.
    if (byte >= text.size() || what.find("unexpected end of input") != std::string_view::npos)
        return "it ends in the middle of the settings (cut short?)";
    if (what.find("; expected end of input") != std::string_view::npos)
        return fmt::format("there is more after the settings, at {}", position(text, byte));
    return fmt::format("it is not valid JSON at {}", position(text, byte));
}

Converted<std::vector<NetworkMIDISettings::Peer>> peerList(const json& value) {
    using Peers = std::vector<NetworkMIDISettings::Peer>;
    if (!value.is_array()) return wanted<Peers>("a list of peers");
    Peers peers;
    for (const auto& item : value) {
        if (!item.is_object())
            return {std::nullopt, {}, fmt::format("holds {} where a peer belongs", describe(item))};
        // A new Peer for each item, so a port left out gets the default and not the previous
        // peer's port.
        NetworkMIDISettings::Peer peer;
        Reader r(item);
        r.required("endpoint", peer.endpoint, string);
        r.required("host", peer.host, string);
        r.optional("port", peer.port, integer<int>);
        if (!r.problem().empty()) return {std::nullopt, {}, fmt::format("holds a peer whose {}", r.problem())};
        peers.push_back(std::move(peer));
    }
    return {std::move(peers), {}, {}};
}

Converted<MackieHostKind> mackieHostKind(const json& value) {
    constexpr const char* names = "\"logic\", \"ardour\" or \"generic\"";
    if (!value.is_string()) return wanted<MackieHostKind>(names);
    const auto text = value.get<std::string>();
    const auto kind = mackieHostNamed(text);
    // Goes into wrongEntry so that the unknown name itself is quoted; the expected route would
    // describe it just as "a string".
    if (!kind) return {std::nullopt, {}, fmt::format("is \"{}\", not {}", text, names)};
    return {*kind, {}, {}};
}

Converted<NetworkMIDISettings> networkMIDISettings(const json& value) {
    if (!value.is_object()) return wanted<NetworkMIDISettings>("an object");
    // Every key below is optional, so an empty object gives default network settings that are
    // present, unlike a networkMIDI key left out.
    NetworkMIDISettings n;
    Reader r(value);
    r.optional("enabled", n.enabled, boolean);
    r.optional("basePort", n.basePort, integer<int>);
    r.optional("interface", n.interfaceName, string);
    r.optional("peers", n.peers, peerList);
    r.optional("allowedAddresses", n.allowedAddresses, stringList);
    // Reasons nest: a peer without a host ends as "networkMIDI holds a value whose peers holds a
    // peer whose host is missing".
    if (!r.problem().empty()) return {std::nullopt, {}, fmt::format("holds a value whose {}", r.problem())};
    return {std::move(n), {}, {}};
}

json networkMIDIJSON(const NetworkMIDISettings& n) {
    json peers = json::array();
    for (const auto& p : n.peers)
        peers.push_back(json{{"endpoint", p.endpoint}, {"host", p.host}, {"port", p.port}});
    // The keys must match those read in networkMIDISettings; the member interfaceName is stored as
    // "interface".
    return json{{"enabled", n.enabled},
                {"basePort", n.basePort},
                {"interface", n.interfaceName},
                {"peers", peers},
                {"allowedAddresses", n.allowedAddresses}};
}

// Integral values are written as integers so that a tempo of 120 reads "120", not "120.0".
// Beyond 2^53 a double no longer has a fraction to speak of and is written as it is.
std::optional<json> numberJSON(double value) {
    // The library would write such a value as null, which decode refuses for the required tempo.
    // The empty result makes Settings::toJSON give up instead.
    if (!std::isfinite(value)) return std::nullopt;
    // Within this bound the cast to a 64-bit integer is exact. 120.0 becomes 120, while 120.5
    // fails the trunc test and stays a double.
    if (value == std::trunc(value) && std::fabs(value) <= 9007199254740992.0)
        return json(static_cast<std::int64_t>(value));
    return json(value);
}

} // namespace

Settings::Reading Settings::decode(std::string_view text) {
    try {
        json root;
        try {
            root = json::parse(text);
        } catch (const json::parse_error& error) {
            return {std::nullopt, notJSON(text, error)};
        } catch (const json::exception&) {
            // Reached for a number that does not fit a double, such as 1e999, which the library
            // reports with another exception type than a syntax error.
            return {std::nullopt, "it holds a number too large to read"};
        }
        // Checked before the Reader is built: in an array, every lookup would fail and the reason
        // would be a missing ledBrightness.
        if (!root.is_object()) return {std::nullopt, fmt::format("it is {}, not an object of settings", describe(root))};

        Settings s;
        Reader r(root);
        // The order of the reads decides which problem is reported when a file has several.
        r.required("ledBrightness", s.ledBrightness, integer<int>);
        r.required("displayBrightness", s.displayBrightness, integer<int>);
        r.required("aftertouchMode", s.aftertouchMode, integer<std::uint8_t>);
        r.required("touchStripModWheel", s.touchStripModWheel, boolean);
        r.required("tempo", s.tempo, number);
        r.required("scaleIndex", s.scaleIndex, integer<int>);
        r.required("rootNote", s.rootNote, integer<int>);
        r.required("inKey", s.inKey, boolean);
        r.required("interval", s.interval, integer<int>);
        r.required("octave", s.octave, integer<int>);
        r.required("layoutKind", s.layoutKind, integer<int>);
        r.required("repeatRate", s.repeatRate, integer<int>);
        // From here on a key may be missing, and the field then keeps what a fresh Settings holds.
        r.optional("padMode", s.padMode, string);
        r.optional("input1Type", s.input1Type, integer<int>);
        r.optional("input2Type", s.input2Type, integer<int>);
        r.optional("input1GainDB", s.input1GainDB, number);
        r.optional("input2GainDB", s.input2GainDB, number);
        r.optional("outputRouting", s.outputRouting, integer<int>);
        r.optional("linkInputs", s.linkInputs, boolean);
        r.optional("trackColors", s.trackColors, colorMap);
        r.optional("networkMIDI", s.networkMIDI, networkMIDISettings);
        r.optional("mackieHost", s.mackieHost, mackieHostKind);
        // One check covers all the reads above, and a partly filled `s` is not handed out.
        if (!r.problem().empty()) return {std::nullopt, r.problem()};
        return {s, {}};
    } catch (const std::exception& failure) {
        return {std::nullopt, failure.what()};
    }
}

std::optional<Settings> Settings::fromJSON(std::string_view text) {
    // For callers that need no reason: the text explaining a refusal is dropped.
    return decode(text).settings;
}

std::optional<std::string> Settings::toJSON() const {
    try {
        // Converted before anything is built, since a tempo that is not finite makes the whole
        // save fail.
        const auto tempoJSON = numberJSON(tempo);
        if (!tempoJSON) return std::nullopt;

        json root = json::object(); // keys kept sorted by the object itself
        root["ledBrightness"] = ledBrightness;
        root["displayBrightness"] = displayBrightness;
        root["aftertouchMode"] = aftertouchMode;
        root["touchStripModWheel"] = touchStripModWheel;
        root["tempo"] = *tempoJSON;
        root["scaleIndex"] = scaleIndex;
        root["rootNote"] = rootNote;
        root["inKey"] = inKey;
        root["interval"] = interval;
        root["octave"] = octave;
        root["layoutKind"] = layoutKind;
        root["repeatRate"] = repeatRate;
        // Reading accepts any string, but writing knows two: "Session" stays, and anything else,
        // such as an empty text, is written as "Note".
        root["padMode"] = padMode == "Session" ? "Session" : "Note";
        // An unset value is left out rather than written as null; decode treats both alike and
        // leaves it unset.
        if (input1Type) root["input1Type"] = *input1Type;
        if (input2Type) root["input2Type"] = *input2Type;
        for (const auto& [key, gain] :
             {std::pair{"input1GainDB", input1GainDB}, {"input2GainDB", input2GainDB}}) {
            // An unset gain is skipped, whereas one that is set but not finite ends the save
            // without a text.
            if (!gain) continue;
            const auto v = numberJSON(*gain);
            if (!v) return std::nullopt;
            root[key] = *v;
        }
        if (outputRouting) root["outputRouting"] = *outputRouting;
        root["linkInputs"] = linkInputs;
        if (!trackColors.empty()) root["trackColors"] = trackColors;
        if (networkMIDI) root["networkMIDI"] = networkMIDIJSON(*networkMIDI);
        // Stored by name, not by enum value, so it has to be a name that mackieHostNamed turns
        // back into the same kind.
        if (mackieHost) root["mackieHost"] = std::string(korvel::mackieHost(*mackieHost).name);

        // Track names come from Logic's LCD bytes; a stray byte that is not UTF-8 is
        // replaced rather than costing the whole save.
        return root.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace) + "\n";
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace korvel
