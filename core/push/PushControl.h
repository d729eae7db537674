#pragma once
// The Push 3's control map on its User Port: which note or controller number belongs to which
// physical control. The same numbers address the LEDs: a button's LED answers to the button's
// controller number, a pad's LED to the pad's note. Everything is on MIDI channel index 0.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel {

/// The momentary buttons; the raw value is the controller number each sends (value > 0 on press,
/// 0 on release) and to which its LED answers.
enum class PushButton : std::uint8_t {
    tapTempo = 3,
    metronome = 9,
    tempoPress = 15,
    master = 28,
    stopClip = 29,
    setup = 30,
    layout = 31,
    add = 32,
    swap = 33,
    sessionScreen = 34,
    convert = 35,
    left = 44, // left, right, up, down and dpadCenter make up the D-pad
    right = 45,
    up = 46,
    down = 47,
    select = 48,
    shift = 49,
    note = 50,
    session = 51,
    octaveDown = 54,
    octaveUp = 55,
    repeatButton = 56,
    accent = 57,
    scale = 58,
    user = 59,
    mute = 60,
    solo = 61,
    pageLeft = 62,
    pageRight = 63,
    capture = 65,
    sets = 80,
    learn = 81,
    save = 82,
    lock = 83,
    play = 85,
    record = 86,
    duplicate = 88,
    automate = 89,
    fixedLength = 90,
    dpadCenter = 91,
    new_ = 92, // named "new" in `name`; the keyword is taken
    jogNudgeLeft = 93,
    jogPress = 94,
    jogNudgeRight = 95,
    device = 110,
    masterEncoderPress = 111,
    mix = 112,
    clip = 113,
    quantize = 116,
    doubleLoop = 117,
    delete_ = 118, // named "delete" in `name`; the keyword is taken
    undo = 119,
};

/// Every button in declaration order (which is also ascending controller number).
inline constexpr std::array<PushButton, 52> allPushButtons = {
    PushButton::tapTempo,    PushButton::metronome,
    PushButton::tempoPress,  PushButton::master,
    PushButton::stopClip,    PushButton::setup,
    PushButton::layout,      PushButton::add,
    PushButton::swap,        PushButton::sessionScreen,
    PushButton::convert,     PushButton::left,
    PushButton::right,       PushButton::up,
    PushButton::down,        PushButton::select,
    PushButton::shift,       PushButton::note,
    PushButton::session,     PushButton::octaveDown,
    PushButton::octaveUp,    PushButton::repeatButton,
    PushButton::accent,      PushButton::scale,
    PushButton::user,        PushButton::mute,
    PushButton::solo,        PushButton::pageLeft,
    PushButton::pageRight,   PushButton::capture,
    PushButton::sets,        PushButton::learn,
    PushButton::save,        PushButton::lock,
    PushButton::play,        PushButton::record,
    PushButton::duplicate,   PushButton::automate,
    PushButton::fixedLength, PushButton::dpadCenter,
    PushButton::new_,        PushButton::jogNudgeLeft,
    PushButton::jogPress,    PushButton::jogNudgeRight,
    PushButton::device,      PushButton::masterEncoderPress,
    PushButton::mix,         PushButton::clip,
    PushButton::quantize,    PushButton::doubleLoop,
    PushButton::delete_,     PushButton::undo,
};

/// The controller number of a button.
constexpr std::uint8_t rawValue(PushButton b) {
    return static_cast<std::uint8_t>(b);
}
/// The button that sends controller `cc`, absent for numbers that belong to no button.
std::optional<PushButton> pushButtonFromRaw(std::uint8_t cc);
/// The case name as shown to the user, e.g. "repeatButton", "new".
std::string_view name(PushButton b);

/// The endless encoders; the raw value is the controller number of their turns.
enum class PushEncoder : std::uint8_t {
    track1 = 71,
    track2 = 72,
    track3 = 73,
    track4 = 74,
    track5 = 75,
    track6 = 76,
    track7 = 77,
    track8 = 78,
    master = 79,
    tempo = 14,
    jog = 70,
};

/// Every encoder in declaration order: the eight track encoders, master, tempo, jog.
inline constexpr std::array<PushEncoder, 11> allPushEncoders = {
    PushEncoder::track1, PushEncoder::track2, PushEncoder::track3, PushEncoder::track4,
    PushEncoder::track5, PushEncoder::track6, PushEncoder::track7, PushEncoder::track8,
    PushEncoder::master, PushEncoder::tempo,  PushEncoder::jog,
};

/// The controller number of an encoder's turns.
constexpr std::uint8_t rawValue(PushEncoder e) {
    return static_cast<std::uint8_t>(e);
}
/// The encoder turned by controller `cc`, absent for numbers that belong to no encoder.
std::optional<PushEncoder> pushEncoderFromRaw(std::uint8_t cc);
/// The note of the encoder's capacitive touch: tracks 0–7, master 8, tempo 10, jog 11.
std::uint8_t touchNote(PushEncoder e);
/// 0–7 for the track encoders, absent for master, tempo and jog.
std::optional<int> trackIndex(PushEncoder e);
/// The encoder whose touch sends `note`; absent for every other note (9 belongs to none).
std::optional<PushEncoder> pushEncoderFromTouchNote(std::uint8_t note);
/// The case name, e.g. "track3", "jog".
std::string_view name(PushEncoder e);

namespace PushControl {

inline constexpr std::uint8_t screenTopBase = 102;   // first of the 8 buttons above the display
inline constexpr std::uint8_t screenBottomBase = 20; // first of the 8 buttons below the display
inline constexpr std::uint8_t sceneTopCC = 43;       // topmost scene button; the column counts down
inline constexpr std::uint8_t padBaseNote = 36;      // pad in column 0, row 0 (the bottom row)
inline constexpr std::uint8_t touchStripTouchNote = 12;
inline constexpr std::uint8_t dpadTouchNote = 13;
inline constexpr std::uint8_t footswitch1CC = 64;
inline constexpr std::uint8_t footswitch2CC = 69;

// The index, column and row arguments below are 0–7; callers keep them in range.

/// Controller of the display button `index` in the top row (0 = leftmost).
constexpr std::uint8_t screenTopCC(int index) {
    return static_cast<std::uint8_t>(screenTopBase + index);
}
/// Controller of the display button `index` in the bottom row (0 = leftmost).
constexpr std::uint8_t screenBottomCC(int index) {
    return static_cast<std::uint8_t>(screenBottomBase + index);
}
/// Controller of scene button `index` (0 = top = 43, 7 = bottom = 36).
constexpr std::uint8_t sceneCC(int index) {
    return static_cast<std::uint8_t>(sceneTopCC - index);
}
/// Note of the pad at `column` (from the left) and `row` (from the bottom).
constexpr std::uint8_t padNote(int column, int row) {
    return static_cast<std::uint8_t>(padBaseNote + column + 8 * row);
}

struct PadCoordinate {
    int column = 0, row = 0;
    bool operator==(const PadCoordinate&) const = default;
};

/// The pad that plays `note`, absent outside notes 36–99.
constexpr std::optional<PadCoordinate> padCoordinate(std::uint8_t note) {
    const auto n = static_cast<std::uint8_t>(note - padBaseNote); // notes below 36 wrap past 64
    if (n >= 64) return std::nullopt;
    return PadCoordinate{n % 8, n / 8};
}

/// Decodes a relative encoder value in 7-bit two's complement: 1 → +1, 127 → −1, 64 → −64.
/// Only the low seven bits are read, as on the wire.
constexpr int relativeDelta(std::uint8_t value) {
    const int v = value & 0x7F;
    return v < 64 ? v : v - 128;
}

} // namespace PushControl

} // namespace korvel
