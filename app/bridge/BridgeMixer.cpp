// The mirror of Logic's mixer, from what Logic sends to the Mackie Control surface: the LCD's
// cells, track names and messages, the fader level texts Logic prints, and its time display.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"

#include <cmath>
#include <regex>

#include <fmt/format.h>
#include <fmt/printf.h>

namespace korvel {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint8_t firstSelectLED = 24, lastSelectLED = 31;
constexpr std::uint8_t lastArmLED = 7; // record-arm LEDs are notes 0–7, one per strip
constexpr std::size_t armChangesKept = 3;

// After an encoder turn Logic writes the parameter into the strip's upper cell; the cells of
// that strip are held still meanwhile so the page does not flicker between name and value.
constexpr Duration freezeTime = milliseconds(1200);
constexpr Duration freezeWithOverlay = seconds(6);
// Logic prints arm words across the strips for a few seconds after a record-arm toggle.
constexpr Duration armWordsTime = seconds(4);
constexpr Duration quietAfterAssignment = milliseconds(1500);
constexpr Duration quietAfterSelection = milliseconds(2500);
constexpr Duration hintTime = seconds(2);
// A readout arriving this soon after our own fader move describes a position already passed.
constexpr Duration readoutAfterMove = milliseconds(250);
constexpr Duration sentFaderShown = milliseconds(2500);
constexpr std::size_t learnedTextLimit = 4000;

// A fader level as Logic prints it: "-6.3dB", "+1.0 dB", "-inf dB", "-∞dB".
const std::regex& levelReadout() {
    static const std::regex pattern("^([+-]?[0-9]+(\\.[0-9]+)?|-?inf|-?\xE2\x88\x9E) ?dB",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

bool isArmWord(const std::string& s) {
    for (const char* w : {"Record", "Enable", "Disable", "Rec", "Enabl", "Disabl"})
        if (s == w) return true;
    return false;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

void Bridge::onMCU(const std::vector<MCUModel::Change>& changes) {
    const TimePoint t = now();
    bool lcdChanged = false;
    for (const MCUModel::Change& c : changes) {
        if (c.as<MCUModel::Change::Handshake>() && logicProbe_.firstHandshake())
            startupProbe_.replace(later(LogicProbe::startupDelay, &Bridge::startupProbe));
        if (c.as<MCUModel::Change::LCD>()) lcdChanged = true;
        const auto* led = c.as<MCUModel::Change::LED>();
        if (!led) continue;
        logicProbe_.ledChanged(led->note);
        if (led->note >= firstSelectLED && led->note <= lastSelectLED) lastSelectionChange = t;
        if (led->note <= lastArmLED) {
            auto& times = armLightChanges[led->note];
            times.push_back(t);
            if (times.size() > armChangesKept) times.erase(times.begin(), times.end() - armChangesKept);
        }
    }
    if (lcdChanged) updateLCDCells();
}

std::optional<int> Bridge::frozenStrip() const {
    if (!stripTurn) return std::nullopt;
    const Duration since = now() - stripTurn->time;
    if (since <= freezeTime) return stripTurn->strip;
    if (since < freezeWithOverlay && stripTurn->overlayText &&
        logic.mcu().lcdText(stripTurn->strip, false) == *stripTurn->overlayText)
        return stripTurn->strip;
    return std::nullopt;
}

void Bridge::updateLCDCells() {
    const MCUModel& mcu = logic.mcu();
    const TimePoint t = now();
    if (const auto frozen = frozenStrip()) {
        const int s = *frozen;
        const auto i = static_cast<std::size_t>(s);
        lcdResyncPending = true;
        const std::string upper = mcu.lcdText(s, false);
        if (!stripTurn->overlayText && t - stripTurn->time <= freezeTime && upper != upperCells[i])
            stripTurn->overlayText = upper;
        if (!mcu.lineIsMessage(true)) lowerCells[i] = mcu.lcdText(s, true);
        captureLogicFaderText(s);
        return;
    }

    const bool upperMessage = mcu.lineIsMessage(false);
    const bool lowerMessage = mcu.lineIsMessage(true);
    if (!upperMessage)
        for (int s = 0; s < 8; ++s)
            upperCells[static_cast<std::size_t>(s)] = mcu.lcdText(s, false);
    if (!lowerMessage) {
        for (int s = 0; s < 8; ++s)
            lowerCells[static_cast<std::size_t>(s)] = mcu.lcdText(s, true);
        if (!upperMessage && screenMode == ScreenMode::device) readInsertNames();
    }

    if (!upperMessage && screenMode == ScreenMode::mix) {
        const bool armWordsLikely = t - lastArmPress < armWordsTime;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::string& u = upperCells[i];
            if (armWordsLikely && isArmWord(u)) continue;
            if (u == "Record" && !trackNames[i].empty()) continue;
            if (u != trackNames[i] && Log::verbose)
                Log::debug(fmt::format("strip {} name: \"{}\" → \"{}\"", i, trackNames[i], u));
            trackNames[i] = u;
        }
    }

    if (!upperMessage && !lowerMessage) {
        lastLCDMessage.clear();
        return;
    }

    std::string message;
    for (bool lower : {false, true}) {
        const auto line = mcu.lineMessage(lower);
        if (!line || line->empty()) continue;
        if (!message.empty()) message += "  \u00B7  ";
        message += *line;
    }
    const bool quiet = t - lastAssignmentPress < quietAfterAssignment ||
                       std::regex_search(message, levelReadout()) ||
                       t - std::max(lastSelectPress, lastSelectionChange) < quietAfterSelection ||
                       (screenMode == ScreenMode::device && !std::holds_alternative<PluginView::Edit>(pluginView().value));
    if (message != lastLCDMessage) {
        lastLCDMessage = message;
        if (!quiet) hint(message, hintTime);
    }
}

void Bridge::captureLogicFaderText(int s) {
    if (screenMode != ScreenMode::mix || mixPage != MixPage::volume) return;
    const std::string line = logic.mcu().lcdLine(true);
    const auto column = static_cast<std::size_t>(7 * s);
    if (s < 0 || column >= line.size()) return;
    // Logic's readout may run past the strip's own cell.
    const std::string rest = trimmed(line.substr(column));
    std::smatch match;
    if (!std::regex_search(rest, match, levelReadout())) return;
    std::string text = match.str(0);
    replaceAll(text, "dB", " dB");
    replaceAll(text, "  ", " ");
    const auto sent = lastFaderSent.find(s);
    if (sent != lastFaderSent.end() && now() - sent->second.time < readoutAfterMove) return;
    const std::uint16_t f = displayFader(s);
    lastLogicFaderText[s] = {text, f, now()};
    if (learnedFaderText.size() > learnedTextLimit) learnedFaderText.clear();
    learnedFaderText[f] = text;
}

std::string Bridge::stripName(int strip) const {
    const std::string& n = trackNames[static_cast<std::size_t>(strip)];
    return n.empty() ? fmt::format("Track {}", strip + 1) : n;
}

std::uint16_t Bridge::displayFader(int strip) const {
    if (const auto shadow = faderShadow.find(strip); shadow != faderShadow.end()) return shadow->second;
    if (const auto sent = lastFaderSent.find(strip);
        sent != lastFaderSent.end() && now() - sent->second.time < sentFaderShown)
        return sent->second.value;
    return logic.mcu().faders()[static_cast<std::size_t>(strip)];
}

std::string Bridge::volumeText(int strip) const {
    const std::uint16_t f = displayFader(strip);
    if (const auto last = lastLogicFaderText.find(strip); last != lastLogicFaderText.end() && last->second.value == f)
        return last->second.text;
    if (const auto learned = learnedFaderText.find(f); learned != learnedFaderText.end()) return learned->second;
    return faderText(f);
}

std::string Bridge::faderText(std::uint16_t v) {
    if (v == 0) return "-\u221E dB";
    const double x = v / 16383.0;
    // Three quarters of the travel is 0 dB, the top +6 dB; below, a curve down to -60 dB.
    const double db = x >= 0.75 ? (x - 0.75) * 4 * 6 : -60 * std::pow(1 - x / 0.75, 1.6);
    return fmt::sprintf("%+.1f dB", db);
}

} // namespace korvel
