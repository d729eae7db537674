/*
 * Converts the controller's modes, mix pages and commands to and from the text or numbers that
 * stand for them outside the code. Lookups from text or number search the lists of allowed values
 * instead of casting, so unknown input gives an empty result and never an invalid enum value.
 */
#include "app/bridge/BridgeModes.h"

namespace korvel {

std::string_view name(PadMode mode) {
    return mode == PadMode::note ? "Note" : "Session";
}

// The match is exact, including case: "Note" is found, "note" is not.
std::optional<PadMode> padModeFromName(std::string_view text) {
    for (PadMode m : allPadModes)
        if (name(m) == text) return m;
    return std::nullopt;
}

std::string_view name(ScreenMode mode) {
    return mode == ScreenMode::mix ? "Mix" : "Device";
}

// Searching rejects negative numbers too: both -1 and 4 give no page.
std::optional<MixPage> mixPageFromRaw(int raw) {
    for (MixPage p : allMixPages)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

// The gap in the numbering needs no special case, since 13 and 14 match no listed command.
std::optional<Command> commandFromRaw(std::uint8_t cc) {
    for (Command c : allCommands)
        if (rawValue(c) == cc) return c;
    return std::nullopt;
}

std::string_view name(Command c) {
    switch (c) {
    case Command::capture: return "capture";
    case Command::quantize: return "quantize";
    case Command::delete_: return "delete";
    case Command::duplicate: return "duplicate";
    case Command::new_: return "new";
    case Command::doubleLoop: return "doubleLoop";
    case Command::convert: return "convert";
    case Command::fixedLength: return "fixedLength";
    case Command::tapTempo: return "tapTempo";
    case Command::add: return "add";
    case Command::swap: return "swap";
    case Command::sessionScreen: return "sessionScreen";
    case Command::nextPatch: return "nextPatch";
    case Command::previousPatch: return "previousPatch";
    case Command::openLibrary: return "openLibrary";
    case Command::toggleCycle: return "toggleCycle";
    case Command::redo: return "redo";
    case Command::tempoEncoder: return "tempoEncoder";
    }
    // Reached only by a value that is none of the enumerators; every named command returns above.
    return "";
}

} // namespace korvel
