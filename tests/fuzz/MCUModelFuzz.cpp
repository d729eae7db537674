// The Mackie Control model on whatever Logic might send: it stays within its tables, names only
// strips and notes that exist, and answers only with complete system-exclusive messages.

#include "core/logic/MCUModel.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MCUModel model;
    auto now = MCUModel::TimePoint{} + std::chrono::hours(1);
    for (const MIDIMessage& m : fuzz::messagesIn({data, size})) {
        now += std::chrono::milliseconds(7);
        const MCUModel::Result result = model.handle(m, now);
        for (const MCUModel::Change& c : result.changes) {
            if (const auto* x = c.as<MCUModel::Change::Meter>())
                fuzz::require(x->strip >= 0 && x->strip < MCUModel::stripCount, "a meter change of no strip");
            if (const auto* x = c.as<MCUModel::Change::Fader>())
                fuzz::require(x->strip >= 0 && x->strip <= MCUModel::masterFader, "a fader change of no fader");
            if (const auto* x = c.as<MCUModel::Change::Ring>())
                fuzz::require(x->strip >= 0 && x->strip < MCUModel::stripCount, "a ring change of no strip");
            if (const auto* x = c.as<MCUModel::Change::LED>())
                fuzz::require(x->note < 0x80, "an LED change of no note");
        }
        for (const Bytes& reply : result.replies)
            fuzz::require(fuzz::isCompleteSysex(reply), "a reply that is no complete system-exclusive message");
        fuzz::require(model.lastHostActivity() == now, "a message that does not count as host activity");
    }

    for (int level : model.meters())
        fuzz::require(level >= 0 && level <= 13, "a meter level outside 0-13");
    for (std::uint16_t f : model.faders())
        fuzz::require(f < 0x4000, "a fader beyond 14 bits");
    for (int strip = -1; strip <= MCUModel::stripCount; ++strip) {
        (void)model.lcdText(strip, false);
        (void)model.lcdText(strip, true);
    }
    for (bool lower : {false, true}) {
        fuzz::require(model.lcdLine(lower).size() <= MCUModel::lcdRowLength * 4, "an LCD line longer than its row");
        (void)model.lineIsMessage(lower);
        (void)model.lineMessage(lower);
    }
    (void)model.timeString();
    return 0;
}
