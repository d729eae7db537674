// The Launchpad model on whatever Logic might send: every change names a pad, button or fader
// that exists, replies are complete system-exclusive messages, and the layout keeps its shape.

#include "core/logic/LaunchpadModel.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LaunchpadModel model;
    auto now = LaunchpadModel::TimePoint{} + std::chrono::hours(1);
    for (const MIDIMessage& m : fuzz::messagesIn({data, size})) {
        now += std::chrono::milliseconds(7);
        const LaunchpadModel::Result result = model.handle(m, now);
        for (const LaunchpadModel::Change& c : result.changes) {
            if (const auto* pad = c.as<LaunchpadModel::Change::Pad>())
                fuzz::require(pad->column < 8 && pad->row < 8, "a change of a pad beyond the grid");
            if (const auto* button = c.as<LaunchpadModel::Change::Button>())
                fuzz::require(!LaunchpadModel::padCoordinate(button->index), "a button change naming a pad");
        }
        for (const Bytes& reply : result.replies)
            fuzz::require(fuzz::isCompleteSysex(reply), "a reply that is no complete system-exclusive message");
        fuzz::require(model.lastHostActivity() == now, "a message that does not count as host activity");
        fuzz::require(model.layout().size() == 3, "a layout selection that is not three bytes");
    }
    for (const auto& [bank, setup] : model.faderBanks())
        fuzz::require(setup.faders.size() <= 128, "a fader bank with more faders than messages can name");
    for (std::uint8_t i = 0; i < 128; ++i)
        (void)model.button(i);
    (void)model.faderBank();
    return 0;
}
