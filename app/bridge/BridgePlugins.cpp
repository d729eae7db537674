// Following Logic's plug-in assignment: Logic's surface mode has no "open insert n", so the
// device page gets there by pressing Logic's assignment and V-Pot buttons one at a time and
// reading back the assignment display, the Plug-in LED and the LCD.
#include "app/bridge/Bridge.h"

#include "app/log/Log.h"
#include "core/logic/MCUButton.h"

#include <algorithm>

#include <fmt/format.h>

namespace korvel {

namespace {

using MB = MCUModel::Button;

// Presses of our own are spaced so that Logic has redrawn before the next one is judged.
constexpr Duration assignmentGap = std::chrono::milliseconds(1500);
constexpr Duration deviceGap = std::chrono::milliseconds(300);
constexpr Duration devicePressHold = std::chrono::milliseconds(100);
constexpr std::uint8_t pluginNote = rawValue(MB::plugin);
constexpr std::uint8_t vpotPushBeforeFirst = 31; // + slot: the V-Pot push of strip slot − 1
constexpr int slotCount = 8;

bool tableSlot(int slot) {
    return slot >= 1 && slot <= slotCount;
}

std::string describe(const PluginView& view) {
    if (const auto* o = std::get_if<PluginView::Overview>(&view.value))
        return fmt::format("overview(slot: {})", o->slot);
    if (const auto* e = std::get_if<PluginView::Edit>(&view.value)) return fmt::format("edit(slot: {})", e->slot);
    if (std::holds_alternative<PluginView::Chain>(view.value)) return "chain";
    return "none";
}

} // namespace

PluginView Bridge::pluginView() const {
    const MCUModel& mcu = logic.mcu();
    const std::string shown = mcu.assignString();
    if (!mcu.isOn(MB::plugin) || shown.size() != 2 || shown[0] != 'P') return {};
    const char second = shown[1];
    if (second == 'L') return mcu.channelView() ? PluginView{PluginView::Chain{}} : PluginView{};
    if (second >= '0' && second <= '9') {
        const int slot = second - '0';
        return mcu.channelView() ? PluginView{PluginView::Edit{slot}}
                                 : PluginView{PluginView::Overview{slot}};
    }
    return {};
}

void Bridge::reconcileAssignment(bool force) {
    const MCUModel& mcu = logic.mcu();
    if (!mcu.connected() || !mcu.assignKnown()) return;
    if (overlay == Overlay::scale || overlay == Overlay::setup) return;
    const bool device = screenMode == ScreenMode::device;
    if (device && !deviceInstrumentView) {
        reconcileDevice(force);
        return;
    }
    if (!force && now() - lastAssignmentPress <= assignmentGap) return;

    const MB wanted = device                        ? MB::instrument
                      : mixPage == MixPage::pan     ? MB::pan
                      : mixPage == MixPage::send    ? MB::send
                                                    : MB::track;
    const bool lit = mcu.isOn(wanted);
    const bool channelView = mcu.channelView();
    // In channel view the mix page's button leaves a single strip's parameters for the strips.
    if (lit && (device || !channelView)) return;

    lastAssignmentPress = now();
    if (Log::verbose)
        Log::debug(fmt::format("assignment: pressing {} (lit: {}, channel view: {})", name(wanted), lit,
                               channelView));
    logic.mcuPress(wanted);
}

void Bridge::reconcileDevice(bool force) {
    if (!force && now() - lastAssignmentPress <= deviceGap) return;

    const PluginView view = pluginView();
    std::uint8_t note = pluginNote;
    std::string message;
    if (const auto* edit = std::get_if<PluginView::Edit>(&view.value)) {
        const int n = edit->slot;
        if (n == deviceSlot && !deviceNeedsRefresh) {
            deviceSlotRequested = false;
            return;
        }
        if (!deviceNeedsRefresh && !deviceSlotRequested) {
            // The user opened another insert in Logic. One the tables cannot hold stays open
            // but is not taken as the page's slot.
            if (tableSlot(n)) deviceSlot = n;
            return;
        }
        insertNamesFresh = false;
        message = fmt::format("leaving insert {} for insert {}", n, deviceSlot);
    } else if (std::holds_alternative<PluginView::Chain>(view.value)) {
        readInsertNames();
        if (!insertNamesFresh) return;
        deviceNeedsRefresh = false;
        const auto named = std::find_if(insertNames.begin(), insertNames.end(),
                                        [](const std::string& s) { return !s.empty(); });
        if (named == insertNames.end()) return;
        if (!tableSlot(deviceSlot) || insertNames[static_cast<std::size_t>(deviceSlot - 1)].empty())
            deviceSlot = static_cast<int>(named - insertNames.begin()) + 1;
        note = static_cast<std::uint8_t>(vpotPushBeforeFirst + deviceSlot);
        message = fmt::format("opening insert {}", deviceSlot);
    } else {
        insertNamesFresh = false;
        message = "pressing Plug-in (view " + describe(view) + ")";
    }

    lastAssignmentPress = now();
    if (Log::verbose) Log::debug("device: " + message);
    pressStripButton(note, devicePressHold);
}

void Bridge::readInsertNames() {
    // Logic's chain view labels the upper cells with the slot names, "Ins1" first.
    if (!mixer_.upperCells()[0].starts_with("Ins1")) return;
    for (std::size_t i = 0; i < insertNames.size(); ++i)
        insertNames[i] = mixer_.lowerCells()[i] == "--" ? std::string() : mixer_.lowerCells()[i];
    insertNamesFresh = true;
}

} // namespace korvel
