#pragma once
// The controller's mode types and the Logic commands it sends on "Push 3 Commands".

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel {

/// What the 8×8 pads do. The names are what the settings file stores.
enum class PadMode : std::uint8_t { note, session };
inline constexpr std::array<PadMode, 2> allPadModes = {PadMode::note, PadMode::session};
/// "Note" or "Session".
std::string_view name(PadMode mode);
std::optional<PadMode> padModeFromName(std::string_view text);

/// The main display page.
enum class ScreenMode : std::uint8_t { mix, device };
inline constexpr std::array<ScreenMode, 2> allScreenModes = {ScreenMode::mix, ScreenMode::device};
/// "Mix" or "Device".
std::string_view name(ScreenMode mode);

/// A page shown in place of the screen mode.
enum class Overlay : std::uint8_t { none, scale, setup, overview };

/// What the mix page's encoders and columns show.
enum class MixPage : std::uint8_t { volume = 0, pan = 1, send = 2, track = 3 };
inline constexpr std::array<MixPage, 4> allMixPages = {MixPage::volume, MixPage::pan, MixPage::send,
                                                       MixPage::track};
constexpr std::uint8_t rawValue(MixPage page) {
    return static_cast<std::uint8_t>(page);
}
/// The page numbered `raw`, absent outside 0–3.
std::optional<MixPage> mixPageFromRaw(int raw);

/// Logic commands; the raw value is the controller number sent. 13 and 14 belong to none.
enum class Command : std::uint8_t {
    capture = 1,
    quantize = 2,
    delete_ = 3, // named "delete"; the keyword is taken
    duplicate = 4,
    new_ = 5, // named "new"
    doubleLoop = 6,
    convert = 7,
    fixedLength = 8,
    tapTempo = 9,
    add = 10,
    swap = 11,
    sessionScreen = 12,
    nextPatch = 15,
    previousPatch = 16,
    openLibrary = 17,
    toggleCycle = 18,
    redo = 19,
    tempoEncoder = 20,
};
inline constexpr std::array<Command, 18> allCommands = {
    Command::capture,       Command::quantize,   Command::delete_,       Command::duplicate,
    Command::new_,          Command::doubleLoop, Command::convert,       Command::fixedLength,
    Command::tapTempo,      Command::add,        Command::swap,          Command::sessionScreen,
    Command::nextPatch,     Command::previousPatch, Command::openLibrary, Command::toggleCycle,
    Command::redo,          Command::tempoEncoder,
};
constexpr std::uint8_t rawValue(Command c) {
    return static_cast<std::uint8_t>(c);
}
/// The command sent as controller `cc`, absent outside 1–12 and 15–20.
std::optional<Command> commandFromRaw(std::uint8_t cc);
/// The case name as the user reads it in notifications, e.g. "doubleLoop", "delete".
std::string_view name(Command c);

} // namespace korvel
