#include "core/logic/PluginNavigator.h"

#include "core/logic/MCUButton.h"

#include <algorithm>
#include <fmt/format.h>
#include <utility>

namespace korvel {

namespace {

using MB = MCUModel::Button;

// Presses of our own are spaced so that Logic has redrawn before the next one is judged.
constexpr Duration assignmentGap = std::chrono::milliseconds(1500);
constexpr Duration deviceGap = std::chrono::milliseconds(300);
constexpr Duration devicePressHold = std::chrono::milliseconds(100);
constexpr std::uint8_t pluginNote = rawValue(MB::plugin);
constexpr int slotCount = 8;
// Ardour answers a press within a few milliseconds; three presses 0.3 s apart leave no doubt.
constexpr int pressesBeforeNoPlugins = 3;

bool tableSlot(int slot) {
    return slot >= 1 && slot <= slotCount;
}

bool assignmentShown(const MCUModel& mcu) {
    return mcu.connected() && mcu.assignKnown();
}

std::string describe(const PluginView& view) {
    if (const auto* o = std::get_if<PluginView::Overview>(&view.value))
        return fmt::format("overview(slot: {})", o->slot);
    if (const auto* e = std::get_if<PluginView::Edit>(&view.value))
        return fmt::format("edit(slot: {})", e->slot);
    if (std::holds_alternative<PluginView::Chain>(view.value)) return "chain";
    return "none";
}

} // namespace

PluginView pluginView(const MCUModel& mcu) {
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

PluginView pluginView(const MCUModel& mcu, const PluginNavigation& state, const LCDCells& upper) {
    if (!state.viewFromCells) return pluginView(mcu);
    if (!mcu.isOn(MB::plugin)) return {};
    if (upper[0].starts_with("Ins1")) return {PluginView::Chain{}};
    if (state.openedSlot != 0) return {PluginView::Edit{state.openedSlot}};
    return {};
}

bool hostShowsNoPlugins(const PluginNavigation& state) {
    return state.viewFromCells && state.unansweredPresses >= pressesBeforeNoPlugins;
}

PluginNavigation readInsertNames(PluginNavigation state, const LCDCells& upper, const LCDCells& lower) {
    // Logic's chain view labels the upper cells with the slot names, "Ins1" first.
    if (!upper[0].starts_with("Ins1")) return state;
    for (std::size_t i = 0; i < state.insertNames.size(); ++i)
        state.insertNames[i] = lower[i] == "--" ? std::string() : lower[i];
    state.namesFresh = true;
    return state;
}

PluginStep navigatePlugins(PluginNavigation state, const MCUModel& mcu, const LCDCells& upper,
                           const LCDCells& lower, TimePoint now, bool force) {
    if (!assignmentShown(mcu)) return {std::move(state), std::nullopt};
    if (!force && now - state.lastPress <= deviceGap) return {std::move(state), std::nullopt};

    const PluginView view = pluginView(mcu, state, upper);
    std::uint8_t note = pluginNote;
    std::string message;
    if (!std::holds_alternative<PluginView::None>(view.value)) state.unansweredPresses = 0;
    if (const auto* edit = std::get_if<PluginView::Edit>(&view.value)) {
        const int n = edit->slot;
        if (n == state.wantedSlot && !state.refreshNeeded) {
            state.slotRequested = false;
            return {std::move(state), std::nullopt};
        }
        if (!state.refreshNeeded && !state.slotRequested) {
            // The user opened another insert in Logic. One the tables cannot hold stays open
            // but is not taken as the page's slot.
            if (tableSlot(n)) state.wantedSlot = n;
            return {std::move(state), std::nullopt};
        }
        state.namesFresh = false;
        message = fmt::format("leaving insert {} for insert {}", n, state.wantedSlot);
    } else if (std::holds_alternative<PluginView::Chain>(view.value)) {
        state = readInsertNames(std::move(state), upper, lower);
        if (!state.namesFresh) return {std::move(state), std::nullopt};
        state.refreshNeeded = false;
        const auto& names = state.insertNames;
        const auto named =
            std::find_if(names.begin(), names.end(), [](const std::string& s) { return !s.empty(); });
        if (named == names.end()) return {std::move(state), std::nullopt};
        if (!tableSlot(state.wantedSlot) || names[static_cast<std::size_t>(state.wantedSlot - 1)].empty())
            state.wantedSlot = static_cast<int>(named - names.begin()) + 1;
        note = MCUModel::vpotPush(state.wantedSlot - 1);
        if (state.viewFromCells) state.openedSlot = state.wantedSlot;
        message = fmt::format("opening insert {}", state.wantedSlot);
    } else {
        if (state.viewFromCells) {
            // A new request (another track, the page opened again) gets its own presses.
            if (std::exchange(state.refreshNeeded, false)) state.unansweredPresses = 0;
            if (hostShowsNoPlugins(state)) {
                state.insertNames = {};
                state.namesFresh = true;
                return {std::move(state), std::nullopt};
            }
            ++state.unansweredPresses;
        }
        state.namesFresh = false;
        message = "pressing Plug-in (view " + describe(view) + ")";
    }
    // Plug-in leaves a plug-in's parameters for the chain (or the plug-in mode altogether).
    if (note == pluginNote) state.openedSlot = 0;

    state.lastPress = now;
    return {std::move(state), PluginPress{note, devicePressHold, "device: " + message}};
}

AssignmentStep keepAssignment(PluginNavigation state, const MCUModel& mcu, MCUModel::Button wanted,
                              bool leaveChannelView, TimePoint now, bool force) {
    if (!assignmentShown(mcu)) return {std::move(state), std::nullopt};
    if (!force && now - state.lastPress <= assignmentGap) return {std::move(state), std::nullopt};

    const bool lit = mcu.isOn(wanted);
    const bool channelView = mcu.channelView();
    if (lit && !(leaveChannelView && channelView)) return {std::move(state), std::nullopt};

    state.lastPress = now;
    return {std::move(state),
            AssignmentPress{wanted, fmt::format("assignment: pressing {} (lit: {}, channel view: {})",
                                                name(wanted), lit, channelView)}};
}

} // namespace korvel
