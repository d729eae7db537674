// Record arm and selection as shown: the user's choice at once, Logic's LEDs once they agree.
// A strip's track colour: the user's own colour for the track, Logic's output strips, or the
// clip colours Logic lights in the Live Loops grid.
#include "core/logic/StripStates.h"

#include "core/color/NovationPalette.h"
#include "core/color/TrackPalette.h"
#include "core/logic/OutputStrip.h"

#include <algorithm>
#include <cstdlib>
#include <span>

namespace korvel {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint8_t firstSelectLED = MCUModel::select(0), lastSelectLED = MCUModel::select(7);
constexpr std::uint8_t lastArmLED = MCUModel::recArm(7);
constexpr std::size_t armChangesKept = 3;
// Logic blinks an armed track's LED at a steady rhythm while the transport is not recording.
constexpr Duration blinkRecent = seconds(1);
constexpr Duration blinkMin = milliseconds(500);
constexpr Duration blinkMax = seconds(1);
constexpr Duration armShownFor = seconds(3);
constexpr Duration selectionShownFor = seconds(3);
// Right after a selection Logic scrolls and relights the grid; the colours wait for it to settle
// rather than flicker through the neighbours' clips.
constexpr Duration colorsHeldAfterSelection = milliseconds(3500);
// Palette indexes 0–3 are black and greys: no clip colour.
constexpr std::uint8_t lastGrey = 3;
constexpr int detentsPerColour = 3;

} // namespace

void StripStates::noteMCU(const std::vector<MCUModel::Change>& changes, TimePoint t) {
    for (const MCUModel::Change& c : changes) {
        const auto* led = c.as<MCUModel::Change::LED>();
        if (!led) continue;
        if (led->note >= firstSelectLED && led->note <= lastSelectLED) lastSelectionChange_ = t;
        if (led->note <= lastArmLED) {
            auto& times = armLightChanges_[led->note];
            times.push_back(t);
            if (times.size() > armChangesKept) times.erase(times.begin(), times.end() - armChangesKept);
        }
    }
}

bool StripStates::armLightBlinking(int strip, TimePoint t) const {
    const auto found = armLightChanges_.find(strip);
    if (found == armLightChanges_.end() || found->second.size() < 2) return false;
    const auto& times = found->second;
    const TimePoint last = times.back(), prev = times[times.size() - 2];
    const Duration gap = last - prev;
    return t - last < blinkRecent && gap >= blinkMin && gap <= blinkMax;
}

bool StripStates::armLit(int strip, const MCUModel& mcu, TimePoint t) const {
    if (const auto o = armOverride_.find(strip); o != armOverride_.end()) return o->second.armed;
    if (armLightBlinking(strip, t)) return true;
    if (!mcu.isRecording()) return false;
    return mcu.led(MCUModel::recArm(strip)) != 0;
}

bool StripStates::shownSelected(int strip, const MCUModel& mcu, TimePoint t) {
    if (pendingSelect_) {
        if (t < pendingSelect_->until && !mcu.selected(pendingSelect_->strip))
            return strip == pendingSelect_->strip;
        pendingSelect_.reset();
    }
    return mcu.selected(strip);
}

void StripStates::armToggled(int strip, std::string name, const MCUModel& mcu, TimePoint t) {
    const bool wasArmed = armLit(strip, mcu, t);
    armWatch_ = ArmWatch{strip, std::move(name), t, wasArmed};
    lastArmPress_ = t;
    // The new state is shown at once; Logic's LEDs take over when they agree or in 3 s.
    armOverride_[strip] = ArmOverride{!wasArmed, t + armShownFor};
}

void StripStates::expectSelection(int strip, TimePoint t) {
    pendingSelect_ = PendingSelect{strip, t + selectionShownFor};
    lastSelectPress_ = t;
}

std::optional<std::string> StripStates::checkArm(const MCUModel& mcu, TimePoint t) {
    std::optional<std::string> notice;
    if (armWatch_ && t - armWatch_->pressed > armShownFor) {
        const ArmWatch watch = *armWatch_;
        armWatch_.reset();
        armOverride_.erase(watch.strip);
        if (armLit(watch.strip, mcu, t) == watch.wasArmed)
            notice = watch.name + " can't be armed for recording";
    }
    std::erase_if(armOverride_, [t](const auto& entry) { return entry.second.until < t; });
    return notice;
}

std::optional<std::string> StripStates::turnColor(int strip, const std::string& name, int delta) {
    if (name.empty() || delta == 0) return std::nullopt;
    int& accum = colorDetents_[static_cast<std::size_t>(strip)];
    if ((delta > 0 && accum <= 0) || (delta < 0 && accum > 0)) accum = 0;
    accum += delta;
    // Three detents in one direction per colour, so a brush of the encoder changes nothing.
    if (std::abs(accum) < detentsPerColour) return std::nullopt;
    const int direction = accum > 0 ? 1 : -1;
    accum = 0;
    const auto current = customColors_.find(name);
    const int next = TrackPalette::step(
        current == customColors_.end() ? std::nullopt : std::optional(current->second), direction);
    customColors_[name] = next;
    colorMemo_.erase(strip);
    return name + ": " + std::string(TrackPalette::name(next));
}

std::optional<std::string> StripStates::clearColor(int strip, const std::string& name) {
    if (name.empty() || customColors_.erase(name) == 0) return std::nullopt;
    colorMemo_.erase(strip);
    return name + ": automatic colour";
}

std::optional<RGB> StripStates::trackColor(int strip, const ColorSources& sources, TimePoint t) {
    const auto memo = colorMemo_.find(strip);
    if (t - lastSelectionActivity() < colorsHeldAfterSelection && memo != colorMemo_.end())
        return memo->second;
    const std::optional<RGB> color = resolvedTrackColor(strip, sources);
    if (color)
        colorMemo_[strip] = *color;
    else
        colorMemo_.erase(strip);
    return color;
}

std::optional<OutputStrip> StripStates::outputStrip(int strip, const std::string& name) const {
    std::optional<OutputRead>& read = outputReads_[static_cast<std::size_t>(strip)];
    if (!read || read->name != name) read = OutputRead{name, classifyOutputStrip(name)};
    return read->output;
}

std::optional<RGB> StripStates::resolvedTrackColor(int strip, const ColorSources& sources) const {
    const std::string& name = sources.names[static_cast<std::size_t>(strip)];
    if (!name.empty())
        if (const auto custom = customColors_.find(name); custom != customColors_.end())
            return TrackPalette::color(custom->second);
    if (const auto output = outputStrip(strip, name)) return color(*output);

    // The track's cells: a column of the grid, or a row read across when Logic lays tracks out as rows.
    std::array<std::uint8_t, 8> colors{};
    std::size_t lit = 0;
    for (int k = 0; k < 8; ++k) {
        const LaunchpadModel::PadCoordinate at = sources.orientation.trackCell(strip, k);
        const auto* cell = sources.grid[at.row][at.column].as<LaunchpadModel::LED::Static>();
        if (cell && cell->color > lastGrey && cell->color < 128) colors[lit++] = cell->color;
    }
    if (lit == 0) return std::nullopt;
    // The most frequent colour; on a tie the lower index.
    const auto cells = std::span(colors).first(lit);
    std::uint8_t best = cells[0];
    std::ptrdiff_t bestCount = 0;
    for (const std::uint8_t c : cells) {
        const std::ptrdiff_t count = std::count(cells.begin(), cells.end(), c);
        if (count > bestCount || (count == bestCount && c < best)) {
            best = c;
            bestCount = count;
        }
    }
    return sources.lift(NovationPalette::rgb(best));
}

std::array<StripStates::Look, 8> StripStates::looks(const MCUModel& mcu, const ColorSources& sources,
                                                    TimePoint t) {
    std::array<Look, 8> all;
    for (int i = 0; i < 8; ++i) {
        Look& look = all[static_cast<std::size_t>(i)];
        look.color = trackColor(i, sources, t);
        look.selected = shownSelected(i, mcu, t);
        look.armed = armLit(i, mcu, t);
    }
    return all;
}

} // namespace korvel
