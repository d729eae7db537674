#include "tools/simulator/KeyMap.h"

#include <array>

namespace korvel::simulator {

namespace {

using S = Key::Special;

// Keyboard rows from the bottom, eight pad columns each, then the key of that row's scene button.
constexpr std::array<std::string_view, 4> padRows{"zxcvbnm,.", "asdfghjkl", "qwertyuio", "123456789"};
// Shift + the pad keys of these rows turn the track encoders; the ninth key the master encoder.
constexpr std::string_view turnRight = "QWERTYUIO";
constexpr std::string_view turnLeft = "ASDFGHJKL";
constexpr std::string_view screenBottomKeys = "!@#$%^&*";

struct ButtonKey {
    Key key;
    PushButton button;
    bool hold;
};
constexpr std::array<ButtonKey, 19> buttonKeys{{
    {Key::character(' '), PushButton::play, false},
    {Key::character('0'), PushButton::record, false},
    {Key::character('M'), PushButton::mix, false},
    {Key::character('V'), PushButton::device, false},
    {Key::character('C'), PushButton::scale, false},
    {Key::character('p'), PushButton::setup, false},
    {Key::character('N'), PushButton::note, false},
    {Key::character('B'), PushButton::session, false},
    {Key::character('-'), PushButton::octaveDown, false},
    {Key::character('='), PushButton::octaveUp, false},
    {Key::character('['), PushButton::pageLeft, false},
    {Key::character(']'), PushButton::pageRight, false},
    {Key::of(S::up), PushButton::up, false},
    {Key::of(S::down), PushButton::down, false},
    {Key::of(S::left), PushButton::left, false},
    {Key::of(S::right), PushButton::right, false},
    {Key::character('Z'), PushButton::shift, true},
    {Key::character('X'), PushButton::select, true},
    {Key::character(';'), PushButton::mute, true},
}};
constexpr Key soloKey = Key::character('\'');
constexpr Key quitKey = Key::character('\x04'); // Ctrl-D

constexpr std::array<Key::Special, 8> functionKeys{S::f1, S::f2, S::f3, S::f4, S::f5, S::f6, S::f7, S::f8};

// The parameter of "ESC [ n ~" for F1–F8 (F5 is 15, F6 skips to 17).
constexpr std::array<int, 8> functionKeyCodes{11, 12, 13, 14, 15, 17, 18, 19};

constexpr bool isFinal(char c) {
    return c >= 0x40 && c <= 0x7E;
}

// The key an escape sequence stands for; absent while the sequence may still be unfinished;
// Key{none, 0} for a finished sequence that means nothing here.
std::optional<Key> decodeEscape(std::string_view seq) {
    if (seq.size() < 2) return std::nullopt;
    if (seq[1] == 'O') { // SS3: xterm's F1–F4, and the arrows in application mode
        if (seq.size() < 3) return std::nullopt;
        switch (seq[2]) {
        case 'P': return Key::of(S::f1);
        case 'Q': return Key::of(S::f2);
        case 'R': return Key::of(S::f3);
        case 'S': return Key::of(S::f4);
        case 'A': return Key::of(S::up);
        case 'B': return Key::of(S::down);
        case 'C': return Key::of(S::right);
        case 'D': return Key::of(S::left);
        default: return Key{};
        }
    }
    if (seq[1] != '[') return Key{};
    if (seq.size() >= 3 && seq[2] == '[') { // the Linux console's F1–F5: ESC [ [ A … E
        if (seq.size() < 4) return std::nullopt;
        const int n = seq[3] - 'A';
        return n >= 0 && n < 5 ? Key::of(functionKeys[static_cast<std::size_t>(n)]) : Key{};
    }
    const std::size_t last = seq.size() - 1;
    if (last < 2 || !isFinal(seq[last])) return std::nullopt;
    const std::string_view params = seq.substr(2, last - 2);
    switch (seq[last]) {
    case 'A': return Key::of(S::up);
    case 'B': return Key::of(S::down);
    case 'C': return Key::of(S::right);
    case 'D': return Key::of(S::left);
    case '~': {
        int code = 0;
        for (char c : params) {
            if (c < '0' || c > '9') break; // modifiers after ';' are ignored
            code = code * 10 + (c - '0');
        }
        for (std::size_t i = 0; i < functionKeyCodes.size(); ++i)
            if (functionKeyCodes[i] == code) return Key::of(functionKeys[i]);
        return Key{};
    }
    default: return Key{};
    }
}

} // namespace

std::vector<Key> KeyDecoder::feed(std::span<const std::uint8_t> bytes) {
    std::vector<Key> keys;
    for (std::uint8_t byte : bytes) {
        const char c = static_cast<char>(byte);
        if (!pending_.empty()) {
            if (c == '\x1b') { // a new sequence starts: the one before was a lone ESC
                keys.push_back(Key::of(S::escape));
                pending_ = c;
                continue;
            }
            pending_ += c;
            if (const auto key = decodeEscape(pending_)) {
                if (*key != Key{}) keys.push_back(*key);
                pending_.clear();
            } else if (pending_.size() > 16) {
                pending_.clear(); // not a sequence we know: drop it rather than grow
            }
            continue;
        }
        switch (c) {
        case '\x1b': pending_ = c; break;
        case '\t': keys.push_back(Key::of(S::tab)); break;
        case '\r':
        case '\n': keys.push_back(Key::of(S::enter)); break;
        default: keys.push_back(Key::character(c)); break;
        }
    }
    return keys;
}

std::vector<Key> KeyDecoder::flush() {
    std::vector<Key> keys;
    if (pending_ == "\x1b") keys.push_back(Key::of(S::escape));
    pending_.clear();
    return keys;
}

std::optional<KeyAction::Value> actionFor(Key key) {
    if (key == Key::of(S::tab)) return KeyAction::SwitchHalf{};
    if (key == quitKey) return KeyAction::Quit{};
    if (key == soloKey) return KeyAction::Hold{PushButton::solo};
    for (const ButtonKey& b : buttonKeys) {
        if (b.key != key) continue;
        if (b.hold) return KeyAction::Hold{b.button};
        return KeyAction::Press{b.button};
    }
    for (std::size_t i = 0; i < functionKeys.size(); ++i)
        if (key == Key::of(functionKeys[i])) return KeyAction::ScreenTop{static_cast<int>(i)};
    if (key.special != S::none) return std::nullopt;

    for (std::size_t row = 0; row < padRows.size(); ++row) {
        const std::size_t column = padRows[row].find(key.ch);
        if (column == std::string_view::npos) continue;
        if (column == 8) return KeyAction::Scene{static_cast<int>(row)};
        return KeyAction::Pad{static_cast<int>(column), static_cast<int>(row)};
    }
    for (int direction : {1, -1}) {
        const std::size_t i = (direction > 0 ? turnRight : turnLeft).find(key.ch);
        if (i == std::string_view::npos) continue;
        const PushEncoder encoder = i == 8 ? PushEncoder::master : allPushEncoders[i];
        return KeyAction::Turn{encoder, direction};
    }
    if (const std::size_t i = screenBottomKeys.find(key.ch); i != std::string_view::npos)
        return KeyAction::ScreenBottom{static_cast<int>(i)};
    return std::nullopt;
}

std::vector<std::string> keyHelp() {
    return {
        "pads: 1-8 q-i a-k z-, (Tab: upper/lower half)  scenes: 9 o l .  encoders: Q-I right, A-K left, O/L "
        "master",
        "F1-F8 upper buttons  ! @ # $ % ^ & * lower buttons  M mix  V device  C scale  p setup  N note  B "
        "session",
        "Space play  0 record  arrows  - = octave  [ ] page  Z shift  X select  ; mute  ' solo (hold/let go) "
        " "
        "Ctrl-D or Ctrl-C quit",
    };
}

} // namespace korvel::simulator
