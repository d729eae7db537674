// The mirror of Logic's mixer, from what Logic sends to the Mackie Control surface: the LCD's
// cells, track names and messages, the fader level texts Logic prints, the user's fader moves.
#include "app/bridge/MixerMirror.h"

#include "app/log/Log.h"
#include "core/logic/MCUButton.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>

#include <fmt/format.h>
#include <fmt/printf.h>

namespace korvel {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// After an encoder turn Logic writes the parameter into the strip's upper cell; the cells of
// that strip are held still meanwhile so the page does not flicker between name and value.
constexpr Duration freezeTime = milliseconds(1200);
constexpr Duration freezeWithOverlay = seconds(6);
// Logic prints arm words across the strips for a few seconds after a record-arm toggle.
constexpr Duration armWordsTime = seconds(4);
constexpr Duration quietAfterSelection = milliseconds(2500);
// A readout arriving this soon after our own fader move describes a position already passed.
constexpr Duration readoutAfterMove = milliseconds(250);
constexpr Duration sentFaderShown = milliseconds(2500);
constexpr std::size_t learnedTextLimit = 4000;
constexpr Duration faderTouchRelease = milliseconds(350);
constexpr int faderMax = 16383;

// A fader level as Logic prints it: "-6.3dB", "+1.0 dB", "-inf dB", "-∞dB".
const std::regex& unitLevelReadout() {
    // Only the start is anchored, so text after "dB" does not prevent a match. The infinity sign
    // is written as its three UTF-8 bytes, which the byte-wise regex matches in sequence.
    static const std::regex pattern("^([+-]?[0-9]+(\\.[0-9]+)?|-?inf|-?\xE2\x88\x9E) ?dB",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

// A fader level as Ardour prints it in the strip's lower cell: a bare number ("   2.9", "-12.0"),
// or "-inf" at the bottom.
const std::regex& bareLevelReadout() {
    // Anchored at both ends, so a cell that merely begins with a number, such as a name, is not
    // taken for a level.
    static const std::regex pattern("^([+-]?[0-9]+(\\.[0-9]+)?|-inf)$",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

std::string levelText(double dB) {
    return std::isinf(dB) ? "-\u221E dB" : fmt::sprintf("%+.1f dB", dB);
}

bool isArmWord(const std::string& s) {
    // Whole words are compared, shortened forms included, so a track called "Recorder" is not
    // mistaken for an arm word.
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
    // The search resumes after the inserted text; otherwise replacing "dB" with " dB" would find
    // its own result again and never end.
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

std::optional<int> MixerMirror::frozenStrip(const MCUModel& mcu, TimePoint t) const {
    if (!stripTurn_) return std::nullopt;
    const Duration since = t - stripTurn_->time;
    // The first 1.2 s hold unconditionally. After that the hold lasts only while the LCD still
    // shows the remembered overlay, and ends at 6 s even if the overlay stays.
    if (since <= freezeTime) return stripTurn_->strip;
    if (since < freezeWithOverlay && stripTurn_->overlayText &&
        mcu.lcdText(stripTurn_->strip, false) == *stripTurn_->overlayText)
        return stripTurn_->strip;
    return std::nullopt;
}

bool MixerMirror::thaw(const MCUModel& mcu, TimePoint t) {
    // Without a read during the hold there is nothing to catch up on. Otherwise this returns true
    // once per hold, and clearing the turn lets the following `readLCD` take its full path.
    if (!lcdResyncPending_ || frozenStrip(mcu, t)) return false;
    stripTurn_.reset();
    lcdResyncPending_ = false;
    return true;
}

void MixerMirror::noteStripTurn(int strip, TimePoint t) {
    std::optional<std::string> overlayText;
    // Further turns of the same strip restart the clock but keep the known overlay text; a turn of
    // another strip drops it, as it belongs to the old one.
    if (stripTurn_ && stripTurn_->strip == strip) overlayText = stripTurn_->overlayText;
    stripTurn_ = StripTurn{strip, t, overlayText};
}

MixerMirror::LCDRead MixerMirror::readLCD(const MCUModel& mcu, TimePoint t, const LCDContext& context) {
    if (const auto frozen = frozenStrip(mcu, t)) {
        const int s = *frozen;
        const auto i = static_cast<std::size_t>(s);
        // During a hold the other strips are not read either, so the flag records that a full read
        // is owed, which `thaw` later requests.
        lcdResyncPending_ = true;
        const std::string upper = mcu.lcdText(s, false);
        // The upper cell still holds the text from before the turn, so the first different text is
        // taken as the overlay. It is set once per hold and only within the first 1.2 s.
        if (!stripTurn_->overlayText && t - stripTurn_->time <= freezeTime && upper != upperCells_[i])
            stripTurn_->overlayText = upper;
        // The value under the turned encoder stays live, unless the lower line is a message, whose
        // slices would be meaningless as a cell.
        if (!mcu.lineIsMessage(true)) lowerCells_[i] = mcu.lcdText(s, true);
        captureLogicFaderText(s, mcu, t, context);
        return {};
    }

    LCDRead read;
    const bool upperMessage = mcu.lineIsMessage(false);
    const bool lowerMessage = mcu.lineIsMessage(true);
    if (!upperMessage)
        for (int s = 0; s < 8; ++s)
            upperCells_[static_cast<std::size_t>(s)] = mcu.lcdText(s, false);
    if (!lowerMessage) {
        for (int s = 0; s < 8; ++s)
            lowerCells_[static_cast<std::size_t>(s)] = mcu.lcdText(s, true);
        read.cellsRead = !upperMessage;
    }

    // The upper row is taken as track names only on the mix screen; elsewhere, or in the one-strip
    // view, it may name inserts or parameters.
    if (!upperMessage && context.screen == ScreenMode::mix && !showsOneStrip(mcu)) {
        const bool armWordsLikely = t - context.lastArmPress < armWordsTime;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::string& u = upperCells_[i];
            if (armWordsLikely && isArmWord(u)) continue;
            // Outside the arm window too, "Record" does not replace a known name; it is accepted
            // only for a strip that has none yet.
            if (u == "Record" && !trackNames_[i].empty()) continue;
            if (u != trackNames_[i] && Log::verbose)
                Log::debug(fmt::format("strip {} name: \"{}\" → \"{}\"", i, trackNames_[i], u));
            trackNames_[i] = u;
        }
    }

    if (!upperMessage && !lowerMessage) {
        // Forgetting the message once both lines are cells lets the same text count as new when it
        // appears again.
        lastLCDMessage_.clear();
        return read;
    }

    std::string message;
    for (bool lower : {false, true}) {
        const auto line = mcu.lineMessage(lower);
        if (!line || line->empty()) continue;
        if (!message.empty()) message += "  \u00B7  ";
        message += *line;
    }
    // A message that begins with a level is only a fader readout, and one within 2.5 s of a
    // selection is treated as its echo; neither is worth a hint.
    const bool quiet =
        std::regex_search(message, unitLevelReadout()) || t - context.lastSelection < quietAfterSelection;
    if (message != lastLCDMessage_) {
        // Quiet messages are remembered too, so one that stays on the LCD is not reported late
        // when the quiet time runs out.
        lastLCDMessage_ = message;
        if (!quiet) read.message = message;
    }
    return read;
}

void MixerMirror::captureLogicFaderText(int s, const MCUModel& mcu, TimePoint t, const LCDContext& context) {
    if (context.screen != ScreenMode::mix || context.page != MixPage::volume) return;
    const auto read = levelReadout(s, mcu, *host_);
    if (!read) return;
    const std::string& text = *read;
    const auto sent = lastFaderSent_.find(s);
    // Storing a readout that lags behind our own move would tie the text to the wrong position.
    if (sent != lastFaderSent_.end() && t - sent->second.time < readoutAfterMove) return;
    const std::uint16_t f = displayFader(s, mcu, t);
    lastLogicFaderText_[s] = {text, f, t};
    // The table is keyed by position and shared by all strips. It is emptied whole when it passes
    // the limit, and `faderText` covers the gaps until texts are learned again.
    if (learnedFaderText_.size() > learnedTextLimit) learnedFaderText_.clear();
    learnedFaderText_[f] = text;
}

MixerMirror::FaderMove MixerMirror::moveFader(int s, int change, const MCUModel& mcu, TimePoint t) {
    const auto shadow = faderShadow_.find(s);
    const bool startsTouch = shadow == faderShadow_.end();
    // While the touch is held, steps add to the user's last position rather than to Logic's, so
    // quick turns add up even if Logic's report lags.
    const int start = !startsTouch ? shadow->second : mcu.faders()[static_cast<std::size_t>(s)];
    // The sum is clamped as a signed int before narrowing: 100 with a change of -200 gives 0
    // instead of wrapping to a high position.
    const auto value = static_cast<std::uint16_t>(std::clamp(start + change, 0, faderMax));
    faderShadow_[s] = value;
    lastFaderSent_[s] = {value, t};
    // One touch for a continuous turn; Logic's fader is let go 0.35 s after the last step.
    return {MCUModel::faderMove(s, value, startsTouch, false), faderTouchRelease};
}

std::vector<MIDIMessage> MixerMirror::releaseFader(int s) {
    // Dropping the shadow makes the next move a new touch. `displayFader` then shows the last sent
    // value until 2.5 s after the last step, and Logic's own after that.
    faderShadow_.erase(s);
    return MCUModel::buttonMessages(MCUModel::faderTouch(s), false);
}

bool MixerMirror::showsOneStrip(const MCUModel& mcu) const {
    return host_->trackViewIsOneStrip && mcu.isOn(MCUModel::Button::track);
}

std::string MixerMirror::stripName(int strip) const {
    // There are eight names, so `strip` must be 0–7 here, although the fader methods also take 8.
    const std::string& n = trackNames_[static_cast<std::size_t>(strip)];
    return n.empty() ? fmt::format("Track {}", strip + 1) : n;
}

std::uint16_t MixerMirror::displayFader(int strip, const MCUModel& mcu, TimePoint t) const {
    if (const auto shadow = faderShadow_.find(strip); shadow != faderShadow_.end()) return shadow->second;
    if (const auto sent = lastFaderSent_.find(strip);
        sent != lastFaderSent_.end() && t - sent->second.time < sentFaderShown)
        return sent->second.value;
    return mcu.faders()[static_cast<std::size_t>(strip)];
}

std::string MixerMirror::volumeText(int strip, const MCUModel& mcu, TimePoint t) const {
    const std::uint16_t f = displayFader(strip, mcu, t);
    // The strip's own last readout counts only while its position is unchanged; next comes a text
    // learned at that position on whichever strip, and a computed level is the last resort.
    if (const auto last = lastLogicFaderText_.find(strip);
        last != lastLogicFaderText_.end() && last->second.value == f)
        return last->second.text;
    if (const auto learned = learnedFaderText_.find(f); learned != learnedFaderText_.end())
        return learned->second;
    return faderText(f, *host_);
}

std::optional<std::string> MixerMirror::levelReadout(int s, const MCUModel& mcu, const MackieHost& host) {
    if (host.readout == MackieHost::Readout::bareNumber) {
        const std::string cell = mcu.lcdText(s, true);
        if (!std::regex_match(cell, bareLevelReadout())) return std::nullopt;
        // A match of "-inf" has its "i" at index 1. A one-digit cell is fine as well, since index
        // 1 then reads the string's terminator, and the pattern guarantees that `stod` finds a
        // number.
        return levelText(cell[1] == 'i' || cell[1] == 'I' ? -std::numeric_limits<double>::infinity()
                                                          : std::stod(cell));
    }
    const std::string line = mcu.lcdLine(true);
    // Cells are seven characters wide, so strip 3 starts at column 21.
    const auto column = static_cast<std::size_t>(7 * s);
    if (s < 0 || column >= line.size()) return std::nullopt;
    // Logic's readout may run past the strip's own cell.
    const std::string rest = trimmed(line.substr(column));
    std::smatch match;
    if (!std::regex_search(rest, match, unitLevelReadout())) return std::nullopt;
    std::string text = match.str(0);
    // A space is added in every case and doubles are then merged: "-6.3dB" and "+1.0 dB" become
    // "-6.3 dB" and "+1.0 dB".
    replaceAll(text, "dB", " dB");
    replaceAll(text, "  ", " ");
    return text;
}

std::string MixerMirror::faderText(std::uint16_t v, const MackieHost& host) {
    // A host without a fader law yields no value here and falls through to the curve below.
    if (const auto dB = faderLawDB(host.faderLaw, v)) return levelText(*dB);
    return faderText(v);
}

std::string MixerMirror::faderText(std::uint16_t v) {
    // The curve would only reach -60 dB at the bottom, so zero is given its own text.
    if (v == 0) return "-\u221E dB";
    // Position 8192 gives x of about 0.5, hence -60 × 0.333^1.6, or "-10.3 dB"; 16383 gives 0.25 ×
    // 24, or "+6.0 dB".
    const double x = v / 16383.0;
    // Three quarters of the travel is 0 dB, the top +6 dB; below, a curve down to -60 dB.
    const double db = x >= 0.75 ? (x - 0.75) * 4 * 6 : -60 * std::pow(1 - x / 0.75, 1.6);
    return fmt::sprintf("%+.1f dB", db);
}

} // namespace korvel
